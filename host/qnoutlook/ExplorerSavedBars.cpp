// The Explorer's saved bars: the custom controls that were not added as Temporary, written at the
// end and put back into each new Explorer.
#include "ExplorerWindow.h"

#include "ExplorerCommands.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/com/Variant.h"
#include "platform/win/WinNls.h"

namespace qnoutlook {

namespace {

// ---- the saved bars
// Office keeps the custom controls that were not added as Temporary in the user's saved bars, and
// puts them back at the next start; temporary ones end with the program. A line a control:
// place ("toolbar" or the popup's id in the menu bar), style, face id, tag, caption (UTF-8, tabs).
std::string SavedBarsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = config && *config ? config : std::string(home ? home : ".") + "/.config";
    return base + "/qnoutlook/commandbars.txt";
}

struct SavedControl {
    std::string place;
    int style = 0, faceId = 0;
    std::u16string tag, caption;
};

std::vector<SavedControl> PermanentControls(Outlook::_Explorer* explorer) {
    std::vector<SavedControl> out;
    const auto take = [&out](Office::CommandBar* bar, const std::string& place) {
        for (auto& control : ControlsOf(bar)) {
            QnControlFace face;
            if (FAILED(QnReadControl(control.Get(), &face)) || face.temporary || face.tag.empty() ||
                face.type != Office::msoControlButton)
                continue;
            out.push_back({place, static_cast<int>(face.style), face.faceId, face.tag, face.caption});
        }
    };
    take(FindBar(explorer, OLESTR("Standard"), false).Get(), "toolbar");
    for (auto& control : ControlsOf(FindBar(explorer, OLESTR("Menu Bar"), true).Get()))
        if (QnComPtr<Office::CommandBarPopup> popup = AsPopup(control.Get()))
            take(popup->GetCommandBar().Get(), std::to_string(popup->GetId()));
    return out;
}

// The control of a saved line added to the Explorer's bars, as it was.
void RestoreControl(Outlook::_Explorer* explorer, const SavedControl& saved) {
    QnComPtr<Office::CommandBar> bar;
    if (saved.place == "toolbar") {
        bar = FindBar(explorer, OLESTR("Standard"), false);
    } else {
        for (auto& control : ControlsOf(FindBar(explorer, OLESTR("Menu Bar"), true).Get()))
            if (QnComPtr<Office::CommandBarPopup> popup = AsPopup(control.Get());
                popup && std::to_string(popup->GetId()) == saved.place)
                bar = popup->GetCommandBar();
    }
    if (!bar) return;
    VARIANT type = QnVariantFromInt(Office::msoControlButton), missing = QnVariantMissing(),
            permanent = QnVariantFromBool(false);
    QnComPtr<Office::CommandBarControl> control = bar->GetControls()->Add(type, missing, missing, missing, permanent);
    QnComPtr<Office::_CommandBarButton> button;
    if (FAILED(button.QueryFrom(control.Get(), Office::_CommandBarButton::iid))) return;
    button->PutStyle(static_cast<Office::MsoButtonStyle>(saved.style));
    button->PutCaption(QnBstr(QnBstrFromWide(saved.caption)).Get());
    button->PutTag(QnBstr(QnBstrFromWide(saved.tag)).Get());
    if (saved.faceId > 0) {
        button->PutBuiltInFace(VARIANT_TRUE);
        button->PutFaceId(saved.faceId);
    }
}

} // namespace

void ExplorerWindow::SaveBars() {
    if (!explorer_) return; // nothing to take them from: the saved bars stay as they were
    std::string text;
    try {
        for (const SavedControl& c : PermanentControls(explorer_.Get()))
            text += c.place + "\t" + std::to_string(c.style) + "\t" + std::to_string(c.faceId) + "\t" +
                    QnWideToUtf8(c.tag) + "\t" + QnWideToUtf8(c.caption) + "\n";
    } catch (const QnComError&) {
        return;
    }
    const std::string path = SavedBarsPath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void ExplorerWindow::RestoreBars() {
    std::ifstream in(SavedBarsPath(), std::ios::binary);
    for (std::string line; explorer_ && std::getline(in, line);) {
        std::vector<std::string> f;
        for (size_t start = 0;;) {
            const size_t tab = line.find('\t', start);
            f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (f.size() != 5) continue;
        try {
            RestoreControl(explorer_.Get(), {f[0], std::atoi(f[1].c_str()), std::atoi(f[2].c_str()),
                                             QnUtf8ToWide(f[3]), QnUtf8ToWide(f[4])});
        } catch (const QnComError&) {
        }
    }
}

} // namespace qnoutlook
