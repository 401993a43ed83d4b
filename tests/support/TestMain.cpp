// Test entry: every test program runs in a sandbox of its own, so the registry hives and the
// application-data folder never touch the user's.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/win/WinNls.h"
#include "platform/win/WinReg.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace qntest {

static fs::path& SandboxRoot() {
    static fs::path root;
    return root;
}

TempDir::TempDir() {
    static int counter = 0;
    path_ = SandboxRoot() / ("tmp" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

MessageBoxCapture::MessageBoxCapture(int answer) {
    previous_ = QnSetMessageBoxHandler(
        [this, answer](HWND, const std::string& text, const std::string& caption, UINT style) {
            boxes_.push_back(Box{text, caption, style});
            return answer;
        });
}

MessageBoxCapture::~MessageBoxCapture() {
    QnSetMessageBoxHandler(previous_);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Cp1250(const std::string& utf8) {
    return QnUtf8ToAnsi(utf8, 1250);
}

std::string SourceDir() {
    return QN_SOURCE_DIR;
}

std::string SharedDataDir() {
    const char* env = std::getenv("QN_SHARED_DATA");
    fs::path dir = env && *env ? fs::path(env) : fs::path(QN_SHARED_DATA_DIR);
    std::error_code ec;
    return fs::is_directory(dir, ec) ? fs::weakly_canonical(dir).string() : std::string();
}

} // namespace qntest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string base = (fs::temp_directory_path() / "qnfernwick-tests").string();
    fs::create_directories(base);
    std::string pattern = base + "/run-XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (!made) return 2;
    qntest::SandboxRoot() = made;
    fs::create_directories(qntest::SandboxRoot() / "config");
    fs::create_directories(qntest::SandboxRoot() / "machine");
    setenv("XDG_CONFIG_HOME", (qntest::SandboxRoot() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (qntest::SandboxRoot() / "data").c_str(), 1);
    setenv("QNPLATFORM_ROOT", (qntest::SandboxRoot() / "machine").c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    // Windows without a display, whatever platform the caller's environment names, unless the
    // test asks for a display (QN_TEST_DISPLAY=1: the screenshots under an X server, xcb).
    if (const char* display = std::getenv("QN_TEST_DISPLAY"); display && std::string(display) == "1")
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    else
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The caller's language settings stay out: system texts and the exporter's language are English
    // unless a test asks for another.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // QN_TEST_LOCALE=pl_PL.UTF-8 runs the program as on a Polish desktop: numbers, dates, sorting
    // and character classes of the C library follow that locale, here and in the programs that the
    // tests start; the messages' language (LC_ALL, LC_MESSAGES, LANG) stays as the tests set it.
    if (const char* wanted = std::getenv("QN_TEST_LOCALE"); wanted && *wanted) {
        for (const char* category : {"LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY"})
            setenv(category, wanted, 1);
        unsetenv("LC_ALL");
        if (!std::setlocale(LC_ALL, "")) {
            std::fprintf(stderr, "QN_TEST_LOCALE: the locale %s is not installed\n", wanted);
            return 2;
        }
    } else {
        // Nor do the caller's categories reach the tests or the programs they start.
        for (const char* category : {"LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY"})
            unsetenv(category);
    }
#ifdef QN_TEST_ZONE_RULE
    // Central European time as a rule of its own, whatever the tz database holds.
    setenv("TZ", QN_TEST_ZONE_RULE, 1);
#else
    setenv("TZ", "Europe/Warsaw", 1);
#endif
    QnRegistryReset();
    QnResetCodePage();
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    fs::remove_all(qntest::SandboxRoot(), ec);
    return rc;
}
