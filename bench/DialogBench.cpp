// Opening the export dialog and the field chooser on large mail folders: the time until the
// export dialog is usable, until the chooser shows, and for the chooser's rescan of the folder for
// user-defined fields under its progress window, from 10,000 to 100,000 items. Then the export
// from the dialog (its progress window shown) against the same run with a progress that shows
// nothing, as fernwick-export runs it: both files must be the same bytes.
//
//   DialogBench [--quick]          (QT_QPA_PLATFORM=xcb under xvfb-run for the figures under X)
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/Exporter.h"
#include "engine/MessagesEnum.h"
#include "persist/Settings.h"
#include "platform/gui/Automation.h"
#include "platform/outlook/QnOutlookExtras.h"
#include "resources/resource.h"
#include "ui/DlgExport.h"
#include "ui/ResourceLanguage.h"

using Clock = std::chrono::steady_clock;

namespace {
// A generated store with a mail folder of `count` items, that folder, and an empty selection.
void MailFolderOf(long count, QnIMsgStore& store, QnIMAPIFolder& folder, QnComPtr<Outlook::Selection>& selection) {
    store.Attach(qnbench::BuildMailStore(count));
    std::vector<qnbench::FolderInfo> folders;
    qnbench::ListFolders(store, folders);
    for (const auto& f : folders)
        if (f.count == count) folder = qnbench::OpenFolder(store, f.entryId);
    QnCreateSelectionOfMessages({}, selection.Receive());
}
} // namespace

int main(int argc, char** argv) {
    bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    qnbench::Sandbox sandbox;
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!QnEnsureGuiApplication()) {
        std::fprintf(stderr, "DialogBench: no display\n");
        return 1;
    }
    std::setlocale(LC_NUMERIC, "C"); // figures with a point, whatever the sandbox's locale
    ResourceLanguage::SetCodeFileForTesting(QN_RESOURCE_MODULE_DIR "/QnFernwickExt.dll");
    std::vector<long> sizes = quick ? std::vector<long>{10000, 20000} : std::vector<long>{10000, 30000, 100000};
    std::printf("%-10s %14s %14s %14s %16s\n", "items", "dialog (ms)", "chooser (ms)", "rescan (ms)",
                "rescan per item");
    for (long n : sizes) {
        QnIMsgStore store;
        QnIMAPIFolder folder;
        QnComPtr<Outlook::Selection> selection;
        MailFolderOf(n, store, folder, selection);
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

    // The export itself: from the dialog, and without a window as the command line runs it.
    const std::vector<long> exportSizes = quick ? std::vector<long>{20000} : std::vector<long>{50000};
    std::printf("\n%-10s %16s %16s %8s %s\n", "items", "dialog (ms)", "no window (ms)", "ratio", "same bytes");
    for (long n : exportSizes) {
        QnIMsgStore store;
        QnIMAPIFolder folder;
        QnComPtr<Outlook::Selection> selection;
        MailFolderOf(n, store, folder, selection);
        const std::string fromDialog = sandbox.File("dialog.csv"), plain = sandbox.File("plain.csv");
        double dialogMs = 0;
        {
            CDlgExport dialog(store, folder, selection.Get());
            QnAuto::AnswerMessageBox(IDOK);
            QnAuto::WhenShown(IDD_EXPORT, [&](HWND d) {
                SetWindowTextA(QnAuto::Control(d, IDC_CSV_PATH), fromDialog.c_str());
                const Clock::time_point t = Clock::now();
                QnAuto::Click(QnAuto::Control(d, IDOK));
                dialogMs = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
            }, 600000);
            dialog.DoModal();
        }
        // The settings the dialog saved, as the command line reads them.
        CSettings settings;
        settings.Load();
        settings.csvPath = plain;
        qnbench::NullProgress progress;
        const Clock::time_point t = Clock::now();
        {
            CMessagesEnumAll messages(folder);
            CExporter exporter(&messages, settings, &progress, 1);
            exporter.Proceed();
        }
        const double plainMs = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        const bool same = bytesOf(fromDialog) == bytesOf(plain);
        std::printf("%-10s %16.1f %16.1f %8.2f %s\n", qnbench::Thousands(n).c_str(), dialogMs, plainMs,
                    plainMs > 0 ? dialogMs / plainMs : 0.0, same ? "yes" : "NO");
        std::fflush(stdout);
    }
    return 0;
}
