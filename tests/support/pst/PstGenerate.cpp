// pst-generate: writes an Outlook data file of generated items from a seed and a size, and
// optionally a manifest of what it meant to write (one JSON object per item), for tests that
// compare readers and for benchmarks.
//
//   pst-generate --items N [--seed S] [--manifest FILE] [--big-attachment] [--no-encoding] OUT.pst
//
// Folders: Inbox (45% of the items, mail), Inbox/Projekty (10%), Sent Items (10%), Deleted Items
// (empty), Contacts (12%), Calendar (12%), Tasks (the rest). Mail has To and Cc recipients, a
// plain body, for some an HTML and an RTF body, categories and a user-defined number ("Kwota"),
// and attachments with data; contacts, appointments and tasks have their named properties.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PstWriter.h"

using namespace qntest::pstw;

namespace {

struct Random {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    template <typename T, size_t N> const T& Pick(const T (&a)[N]) { return a[Below(N)]; }
};

const char* const kGiven[] = {"Łukasz",   "Zofia",     "Paweł",  "Małgorzata", "Jan",       "Anna",
                              "Grzegorz", "Żaneta",    "Michał", "Ewa",        "Krzysztof", "Agnieszka",
                              "Tomasz",   "Katarzyna", "Piotr",  "Joanna"};
const char* const kSurname[] = {"Nowak",    "Wiśniewska",  "Kowalczyk", "Wójcik",
                                "Kamiński", "Lewandowska", "Zieliński", "Szymańska",
                                "Woźniak",  "Dąbrowski",   "Kozłowska", "Jankowski"};
const char* const kWords[] = {"faktura",   "spotkanie", "projekt",     "termin",      "umowa",
                              "raport",    "budżet",    "zamówienie",  "dostawa",     "przegląd",
                              "zażółć",    "gęślą",     "jaźń",        "oferta",      "kwartał",
                              "wdrożenie", "szkolenie", "rozliczenie", "harmonogram", "źródło"};
const char* const kCompanies[] = {"Brantwell sp. z o.o.", "Łódzkie Zakłady Tekstylne",
                                  "Gdańska Stocznia Jachtowa", "Żywiec Logistyka", "Kraków Software House"};
const char* const kPlaces[] = {"Sala 101", "Biuro w Poznaniu", "Teams", "Kawiarnia „Pod Wawelem”", "Hala B"};
const char* const kCategories[] = {"Ważne", "Klient", "Projekt X", "Do zrobienia", "Prywatne"};

std::string Ascii(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        if (c < 0x80) out.push_back(static_cast<char>(c == ' ' ? '.' : c));
    return out;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Sentence(Random& r, size_t words) {
    std::string s;
    for (size_t k = 0; k < words; ++k) {
        if (k) s += ' ';
        s += r.Pick(kWords);
    }
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

std::string Json(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// FILETIME of a moment given in seconds since 1970.
std::uint64_t FileTime(std::int64_t unixSeconds) {
    return static_cast<std::uint64_t>(unixSeconds + 11644473600ll) * 10000000ull;
}
std::string Iso(std::int64_t t) {
    std::int64_t days = t / 86400, rem = t % 86400;
    // Civil date from days since 1970 (Howard Hinnant's algorithm).
    days += 719468;
    const std::int64_t era = days / 146097, doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    char buf[32];
    std::snprintf(buf, sizeof buf,
                  "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64 ":%02" PRId64 "Z", y,
                  m, d, rem / 3600, rem / 60 % 60, rem % 60);
    return buf;
}

// An RTF document of the text, compressed ([MS-OXRTFCP]) with literal runs only.
std::string RtfOf(const std::string& text) {
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Calibri;}}\\f0\\fs22 ";
    const std::string u = Utf16(text);
    for (size_t k = 0; k + 1 < u.size(); k += 2) {
        const unsigned cp = static_cast<unsigned char>(u[k]) | (static_cast<unsigned char>(u[k + 1]) << 8);
        if (cp == '\n') {
            rtf += "\\par\n";
        } else if (cp == '\\' || cp == '{' || cp == '}') {
            rtf += '\\';
            rtf += static_cast<char>(cp);
        } else if (cp < 0x80) {
            rtf += static_cast<char>(cp);
        } else {
            rtf += "\\u" + std::to_string(static_cast<std::int16_t>(cp)) + "?";
        }
    }
    rtf += "\\par\n}";
    std::string body;
    size_t pos = 207; // the prefilled dictionary's length
    for (size_t k = 0; k <= rtf.size(); k += 8) {
        const size_t n = std::min<size_t>(8, rtf.size() - k);
        if (n < 8) {
            // The last run: the remaining literals and the reference to the write position that
            // ends the stream.
            body.push_back(static_cast<char>(1u << n));
            body.append(rtf, k, n);
            pos = (pos + n) % 4096;
            body.push_back(static_cast<char>((pos >> 4) & 0xFF));
            body.push_back(static_cast<char>((pos << 4) & 0xF0));
            break;
        }
        body.push_back('\0');
        body.append(rtf, k, 8);
        pos = (pos + 8) % 4096;
    }
    std::string out;
    auto put32 = [&](std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    };
    put32(static_cast<std::uint32_t>(body.size() + 12));
    put32(static_cast<std::uint32_t>(rtf.size()));
    put32(0x75465A4C);
    put32(Crc(body.data(), body.size()));
    return out + body;
}

struct Person {
    std::string name, email;
};
Person MakePerson(Random& r) {
    const std::string given = r.Pick(kGiven), surname = r.Pick(kSurname);
    return {given + " " + surname, Lower(Ascii(given)) + "." + Lower(Ascii(surname)) + "@example.pl"};
}

std::string PeopleJson(const std::vector<Person>& people) {
    std::string s = "[";
    for (size_t k = 0; k < people.size(); ++k)
        s += (k ? "," : "") + std::string("{\"name\":") + Json(people[k].name) +
             ",\"email\":" + Json(people[k].email) + "}";
    return s + "]";
}

class Generator {
public:
    Generator(Writer& w, std::uint64_t seed, FILE* manifest, bool bigAttachment)
        : w_(w), r_{seed}, manifest_(manifest), big_(bigAttachment) {
        keywords_ = w.Named({kPsPublicStrings, 0, "Keywords"});
        amount_ = w.Named({kPsPublicStrings, 0, "Kwota"});
        email1_ = w.Named({kPsetidAddress, 0x8083, ""});
        email1Name_ = w.Named({kPsetidAddress, 0x8080, ""});
        email1Type_ = w.Named({kPsetidAddress, 0x8082, ""});
        fileAs_ = w.Named({kPsetidAddress, 0x8005, ""});
        apptStart_ = w.Named({kPsetidAppointment, 0x820D, ""});
        apptEnd_ = w.Named({kPsetidAppointment, 0x820E, ""});
        location_ = w.Named({kPsetidAppointment, 0x8208, ""});
        busy_ = w.Named({kPsetidAppointment, 0x8205, ""});
        duration_ = w.Named({kPsetidAppointment, 0x8213, ""});
        allDay_ = w.Named({kPsetidAppointment, 0x8215, ""});
        commonStart_ = w.Named({kPsetidCommon, 0x8516, ""});
        commonEnd_ = w.Named({kPsetidCommon, 0x8517, ""});
        reminderSet_ = w.Named({kPsetidCommon, 0x8503, ""});
        taskStatus_ = w.Named({kPsetidTask, 0x8101, ""});
        percent_ = w.Named({kPsetidTask, 0x8102, ""});
        taskStart_ = w.Named({kPsetidTask, 0x8104, ""});
        taskDue_ = w.Named({kPsetidTask, 0x8105, ""});
        taskComplete_ = w.Named({kPsetidTask, 0x811C, ""});
    }

    void Mail(const std::string& folder) {
        Message m;
        const std::int64_t t = 1704067200 + static_cast<std::int64_t>(r_.Below(3 * 365 * 86400));
        const std::string subject = Sentence(r_, 2 + r_.Below(5)) + " nr " + std::to_string(++serial_);
        const Person from = MakePerson(r_);
        std::vector<Person> to(1 + r_.Below(3)), cc(r_.Below(3));
        for (Person& p : to)
            p = MakePerson(r_);
        for (Person& p : cc)
            p = MakePerson(r_);
        std::string body;
        const size_t lines = 2 + r_.Below(12);
        for (size_t k = 0; k < lines; ++k)
            body += Sentence(r_, 4 + r_.Below(10)) + ".\r\n";
        body += "Pozdrawiam,\r\n" + from.name;
        const bool html = r_.Below(2) == 0, rtf = r_.Below(3) == 0, read = r_.Below(4) != 0;
        const int importance = static_cast<int>(r_.Below(3));
        std::vector<std::string> categories;
        for (size_t k = r_.Below(3); k > 0; --k)
            categories.push_back(r_.Pick(kCategories));
        const double amount = static_cast<double>(r_.Below(1000000)) / 100.0;

        std::string displayTo, displayCc;
        for (const Person& p : to)
            displayTo += (displayTo.empty() ? "" : "; ") + p.name;
        for (const Person& p : cc)
            displayCc += (displayCc.empty() ? "" : "; ") + p.name;
        auto addRecipients = [&](const std::vector<Person>& people, int type) {
            for (const Person& p : people) {
                Props rp;
                std::string search = "SMTP:" + p.email;
                for (char& c : search)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                search.push_back('\0');
                rp.I4(0x0C15, type).Bool(0x0E0F, true).I4(0x0FFE, 6).Str(0x3001, p.name).Str(0x3002, "SMTP");
                rp.Str(0x3003, p.email).Bin(0x300B, search).I4(0x3900, 0).Str(0x39FE, p.email);
                rp.Str(0x39FF, Ascii(p.name)).Bool(0x3A40, false);
                m.recipients.push_back(rp);
            }
        };
        addRecipients(to, 1);
        addRecipients(cc, 2);

        std::string attJson = "[";
        const size_t attachments = r_.Below(10) < 3 ? 1 + r_.Below(2) : 0;
        for (size_t k = 0; k < attachments; ++k) {
            const bool text = r_.Below(2) == 0;
            size_t size = 50 + r_.Below(r_.Below(4) == 0 ? 40000 : 4000);
            if (big_ && !bigDone_) {
                size = 9u << 20; // past one XBLOCK's reach: an XXBLOCK
                bigDone_ = true;
            }
            std::string data(size, '\0');
            for (size_t j = 0; j < size; ++j)
                data[j] =
                    text ? static_cast<char>('a' + (r_.Next() % 26)) : static_cast<char>(r_.Next() & 0xFF);
            const std::string name = std::string(text ? "notatka-" : "załącznik-") + std::to_string(serial_) +
                                     "-" + std::to_string(k) + (text ? ".txt" : ".bin");
            Props a;
            a.Bin(0x3701, data)
                .Str(0x3704, Ascii(name))
                .Str(0x3707, name)
                .Str(0x3703, text ? ".txt" : ".bin");
            a.I4(0x3705, 1).I4(0x0E20, static_cast<std::int32_t>(size)).I4(0x370B, -1).Str(0x3001, name);
            a.Str(0x370E, text ? "text/plain" : "application/octet-stream");
            m.attachments.push_back(a);
            char crc[16];
            std::snprintf(crc, sizeof crc, "%08x", Crc(data.data(), data.size()));
            attJson += (k ? "," : "") + std::string("{\"name\":") + Json(name) +
                       ",\"size\":" + std::to_string(size) + ",\"crc\":\"" + crc + "\"}";
        }
        attJson += "]";

        Props& p = m.props;
        p.Str(0x001A, "IPM.Note")
            .Str(0x0037, subject)
            .Str(0x0070, subject)
            .I4(0x0017, importance)
            .I4(0x0036, 0);
        p.Time(0x0039, FileTime(t)).Time(0x0E06, FileTime(t + 60)).Time(0x3007, FileTime(t + 60));
        p.Time(0x3008, FileTime(t + 60));
        p.Str(0x0C1A, from.name).Str(0x0C1F, from.email).Str(0x0C1E, "SMTP").Str(0x5D01, from.email);
        p.Str(0x0042, from.name).Str(0x0065, from.email).Str(0x0064, "SMTP").Str(0x5D02, from.email);
        p.Str(0x0E04, displayTo);
        if (!displayCc.empty()) p.Str(0x0E03, displayCc);
        p.I4(0x0E07, (read ? 1 : 0) | (attachments ? 0x10 : 0)).Bool(0x0E1B, attachments != 0);
        p.Str(0x1000, body).I4(0x3FDE, 65001);
        p.Str(0x1035, "<" + std::to_string(serial_) + "." + std::to_string(t) + "@generated.example.pl>");
        std::string htmlText;
        if (html) {
            htmlText = "<html><head><meta charset=\"utf-8\"></head><body>";
            size_t start = 0;
            for (size_t at; (at = body.find("\r\n", start)) != std::string::npos; start = at + 2)
                htmlText += "<p>" + body.substr(start, at - start) + "</p>";
            htmlText += "<p>" + body.substr(start) + "</p></body></html>";
            p.Bin(0x1013, htmlText);
        }
        if (rtf) p.Bin(0x1009, RtfOf(body)).Bool(0x0E1F, true);
        if (!categories.empty()) p.MvStr(keywords_, categories);
        p.Double(amount_, amount);
        size_t size = 600 + body.size() * 2 + htmlText.size() + subject.size() * 4;
        for (const Props& a : m.attachments)
            size += a.list()[0].data.size() + 200;
        p.I4(0x0E08, static_cast<std::int32_t>(size));
        w_.AddMessage(m);

        if (!manifest_) return;
        std::string cats = "[";
        for (size_t k = 0; k < categories.size(); ++k)
            cats += (k ? "," : "") + Json(categories[k]);
        cats += "]";
        char amountText[32];
        std::snprintf(amountText, sizeof amountText, "%.2f", amount);
        std::fprintf(
            manifest_,
            "{\"folder\":%s,\"kind\":\"mail\",\"subject\":%s,\"sender\":%s,\"senderEmail\":%s,\"to\":%s,"
            "\"cc\":%s,\"body\":%s,\"html\":%s,\"rtf\":%s,\"read\":%s,\"importance\":%d,\"submit\":\"%s\","
            "\"categories\":%s,\"amount\":%s,\"attachments\":%s}\n",
            Json(folder).c_str(), Json(subject).c_str(), Json(from.name).c_str(), Json(from.email).c_str(),
            PeopleJson(to).c_str(), PeopleJson(cc).c_str(), Json(body).c_str(), html ? "true" : "false",
            rtf ? "true" : "false", read ? "true" : "false", importance, Iso(t).c_str(), cats.c_str(),
            amountText, attJson.c_str());
    }

    void Contact(const std::string& folder) {
        Message m;
        const std::string given = r_.Pick(kGiven), surname = r_.Pick(kSurname) + std::to_string(++serial_);
        const std::string display = given + " " + surname;
        const std::string email = Lower(Ascii(given)) + "." + Lower(Ascii(surname)) + "@example.pl";
        const std::string company = r_.Pick(kCompanies);
        const std::string mobile = "+48 " + std::to_string(500000000 + r_.Below(99999999));
        Props& p = m.props;
        p.Str(0x001A, "IPM.Contact").Str(0x0037, display).Str(0x3001, display).Str(0x3A06, given);
        p.Str(0x3A11, surname).Str(0x3A16, company).Str(0x3A1C, mobile).Str(0x3A08, "+48 22 555 01 01");
        p.Str(0x3A17, r_.Pick(kWords)).I4(0x0E07, 1).I4(0x0E08, 900);
        p.Str(email1_, email).Str(email1Name_, display + " (" + email + ")").Str(email1Type_, "SMTP");
        p.Str(fileAs_, surname + ", " + given);
        p.Str(0x1000, "Kontakt: " + Sentence(r_, 5));
        w_.AddMessage(m);
        if (manifest_)
            std::fprintf(manifest_,
                         "{\"folder\":%s,\"kind\":\"contact\",\"subject\":%s,\"given\":%s,\"surname\":%s,"
                         "\"company\":%s,\"email\":%s,\"mobile\":%s}\n",
                         Json(folder).c_str(), Json(display).c_str(), Json(given).c_str(),
                         Json(surname).c_str(), Json(company).c_str(), Json(email).c_str(),
                         Json(mobile).c_str());
    }

    void Appointment(const std::string& folder) {
        Message m;
        const std::int64_t start = 1704067200 + static_cast<std::int64_t>(r_.Below(3 * 365 * 24)) * 3600;
        const std::int64_t minutes = 30 * static_cast<std::int64_t>(1 + r_.Below(6));
        const std::string subject = Sentence(r_, 2 + r_.Below(3)) + " nr " + std::to_string(++serial_);
        const std::string place = r_.Pick(kPlaces);
        Props& p = m.props;
        p.Str(0x001A, "IPM.Appointment").Str(0x0037, subject).I4(0x0E07, 1).I4(0x0E08, 1200);
        p.Time(apptStart_, FileTime(start)).Time(apptEnd_, FileTime(start + minutes * 60));
        p.Time(commonStart_, FileTime(start)).Time(commonEnd_, FileTime(start + minutes * 60));
        p.Time(0x0060, FileTime(start)).Time(0x0061, FileTime(start + minutes * 60));
        p.Str(location_, place)
            .I4(busy_, 2)
            .I4(duration_, static_cast<std::int32_t>(minutes))
            .Bool(allDay_, false);
        p.Bool(reminderSet_, true).Str(0x1000, Sentence(r_, 8));
        w_.AddMessage(m);
        if (manifest_)
            std::fprintf(
                manifest_,
                "{\"folder\":%s,\"kind\":\"appointment\",\"subject\":%s,\"start\":\"%s\",\"end\":\"%s\","
                "\"location\":%s,\"minutes\":%d}\n",
                Json(folder).c_str(), Json(subject).c_str(), Iso(start).c_str(),
                Iso(start + minutes * 60).c_str(), Json(place).c_str(), static_cast<int>(minutes));
    }

    void Task(const std::string& folder) {
        Message m;
        const std::int64_t start = 1704067200 + static_cast<std::int64_t>(r_.Below(3 * 365)) * 86400;
        const std::int64_t due = start + static_cast<std::int64_t>(1 + r_.Below(30)) * 86400;
        const std::string subject = Sentence(r_, 3) + " nr " + std::to_string(++serial_);
        const int status = static_cast<int>(r_.Below(3));
        const double percent = status == 2   ? 1.0
                               : status == 0 ? 0.0
                                             : 0.25 * static_cast<double>(1 + r_.Below(3));
        Props& p = m.props;
        p.Str(0x001A, "IPM.Task").Str(0x0037, subject).I4(0x0E07, 1).I4(0x0E08, 800);
        p.I4(taskStatus_, status).Double(percent_, percent).Time(taskStart_, FileTime(start));
        p.Time(taskDue_, FileTime(due)).Bool(taskComplete_, status == 2).Str(0x1000, Sentence(r_, 6));
        w_.AddMessage(m);
        if (manifest_)
            std::fprintf(manifest_,
                         "{\"folder\":%s,\"kind\":\"task\",\"subject\":%s,\"start\":\"%s\",\"due\":\"%s\","
                         "\"status\":%d,\"percent\":%.2f}\n",
                         Json(folder).c_str(), Json(subject).c_str(), Iso(start).c_str(), Iso(due).c_str(),
                         status, percent);
    }

private:
    Writer& w_;
    Random r_;
    FILE* manifest_;
    bool big_, bigDone_ = false;
    size_t serial_ = 0;
    std::uint16_t keywords_, amount_, email1_, email1Name_, email1Type_, fileAs_, apptStart_, apptEnd_,
        location_, busy_, duration_, allDay_, commonStart_, commonEnd_, reminderSet_, taskStatus_, percent_,
        taskStart_, taskDue_, taskComplete_;
};

int Usage() {
    std::fprintf(stderr, "usage: pst-generate --items N [--seed S] [--manifest FILE] [--big-attachment] "
                         "[--no-encoding] OUT.pst\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    size_t items = 0;
    std::uint64_t seed = 1;
    std::string manifestPath, out;
    bool big = false, plain = false;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--items" && k + 1 < argc) {
            items = std::strtoull(argv[++k], nullptr, 10);
        } else if (a == "--seed" && k + 1 < argc) {
            seed = std::strtoull(argv[++k], nullptr, 10);
        } else if (a == "--manifest" && k + 1 < argc) {
            manifestPath = argv[++k];
        } else if (a == "--big-attachment") {
            big = true;
        } else if (a == "--no-encoding") {
            plain = true;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return Usage();
        }
    }
    if (out.empty()) return Usage();
    FILE* manifest = nullptr;
    if (!manifestPath.empty() && !(manifest = std::fopen(manifestPath.c_str(), "w"))) {
        std::fprintf(stderr, "pst-generate: cannot write %s\n", manifestPath.c_str());
        return 1;
    }
    Writer w;
    std::string why;
    if (!w.Create(out, plain ? Writer::Encoding::None : Writer::Encoding::Permute, why)) {
        std::fprintf(stderr, "pst-generate: %s\n", why.c_str());
        return 1;
    }
    Generator g(w, seed, manifest, big);
    const std::uint32_t inbox = w.AddFolder(0, "Inbox", "IPF.Note");
    const std::uint32_t projects = w.AddFolder(inbox, "Projekty", "IPF.Note");
    const std::uint32_t sent = w.AddFolder(0, "Sent Items", "IPF.Note");
    w.AddFolder(0, "Deleted Items", "IPF.Note");
    const std::uint32_t contacts = w.AddFolder(0, "Contacts", "IPF.Contact");
    const std::uint32_t calendar = w.AddFolder(0, "Calendar", "IPF.Appointment");
    const std::uint32_t tasks = w.AddFolder(0, "Tasks", "IPF.Task");
    const size_t nInbox = items * 45 / 100, nProjects = items / 10, nSent = items / 10,
                 nContacts = items * 12 / 100, nCalendar = items * 12 / 100;
    const size_t nTasks = items - nInbox - nProjects - nSent - nContacts - nCalendar;
    w.OpenFolder(inbox);
    for (size_t k = 0; k < nInbox; ++k)
        g.Mail("Inbox");
    w.OpenFolder(projects);
    for (size_t k = 0; k < nProjects; ++k)
        g.Mail("Inbox/Projekty");
    w.OpenFolder(sent);
    for (size_t k = 0; k < nSent; ++k)
        g.Mail("Sent Items");
    w.OpenFolder(contacts);
    for (size_t k = 0; k < nContacts; ++k)
        g.Contact("Contacts");
    w.OpenFolder(calendar);
    for (size_t k = 0; k < nCalendar; ++k)
        g.Appointment("Calendar");
    w.OpenFolder(tasks);
    for (size_t k = 0; k < nTasks; ++k)
        g.Task("Tasks");
    if (!w.Finish(why)) {
        std::fprintf(stderr, "pst-generate: %s\n", why.c_str());
        return 1;
    }
    if (manifest && std::fclose(manifest) != 0) {
        std::fprintf(stderr, "pst-generate: cannot write %s\n", manifestPath.c_str());
        return 1;
    }
    return 0;
}
