// Opening the export dialog and the field chooser on large mail folders: the time until the
// export dialog is usable, until the chooser shows, and for the chooser's rescan of the folder for
// user-defined fields under its progress window, from 10,000 to 100,000 items.
//
//   DialogBench [--quick]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "platform/gui/Automation.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "resources/resource.h"
#include "ui/DlgExport.h"
#include "ui/ResourceLanguage.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!QnEnsureGuiApplication()) {
        std::fprintf(stderr, "DialogBench: no display\n");
        return 1;
    }
    ResourceLanguage::SetCodeFileForTesting(QN_RESOURCE_MODULE_DIR "/QnFernwickExt.dll");
    std::vector<long> sizes = quick ? std::vector<long>{10000, 20000} : std::vector<long>{10000, 30000, 100000};
    std::printf("%-10s %14s %14s %14s %16s\n", "items", "dialog (ms)", "chooser (ms)", "rescan (ms)",
                "rescan per item");
    for (long n : sizes) {
        QnIMsgStore store;
        store.Attach(qnbench::BuildMailStore(n));
        std::vector<qnbench::FolderInfo> folders;
        qnbench::ListFolders(store, folders);
        QnIMAPIFolder folder;
        for (const auto& f : folders)
            if (f.count == n) folder = qnbench::OpenFolder(store, f.entryId);
        QnComPtr<Outlook::Selection> selection;
        QnCreateSelectionOfMessages({}, selection.Receive());
        double dialogMs = 0, chooserMs = 0, rescanMs = 0;
        Clock::time_point start = Clock::now();
        CDlgExport dialog(store, folder, selection.Get());
        QnAuto::WhenShown(IDD_EXPORT, [&](HWND d) {
            dialogMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            Clock::time_point t = Clock::now();
            QnAuto::Click(QnAuto::Control(d, IDC_ADD_FIELDS));
            HWND chooser = QnAuto::FindDialog(IDD_AVAIL_FIELDS);
            chooserMs = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
            t = Clock::now();
            if (chooser) QnAuto::Click(QnAuto::Control(chooser, IDC_RESCAN));
            rescanMs = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
            QnAuto::Key(d, VK_ESCAPE);
        }, 600000);
        dialog.DoModal();
        std::printf("%-10s %14.1f %14.1f %14.1f %13.2f us\n", qnbench::Thousands(n).c_str(), dialogMs, chooserMs,
                    rescanMs, rescanMs * 1000.0 / double(n));
        std::fflush(stdout);
    }
    return 0;
}
