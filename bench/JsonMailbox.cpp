/*
 * Generates a synthetic mailbox as JSON text, with one folder for each kind of item.
 * WriteJsonMailbox walks a table of folders and calls the item function of each row once per item;
 * that function appends a complete JSON object to a shared buffer, which goes to the file in
 * pieces of about 1 MiB. Inside an item, the plain properties are written through Key and its
 * "first" flag, the named ones through a Named object, and the recipients and attachments by hand.
 * All items draw from one Random in turn, so an added or removed draw changes everything generated
 * after it.
 */
#include "JsonMailbox.h"

#include <cinttypes>
#include <ctime>
#include <vector>

namespace qnbench {

namespace {

// splitmix64: the same seed gives the same mailbox.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        // The state moves by a fixed step and only the copy z is scrambled. Unsigned arithmetic
        // wraps on overflow, which the algorithm relies on.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1, so Below(3) is 0, 1 or 2. n must be positive: zero would divide by zero,
    // and a negative value would turn into a huge unsigned one.
    long Below(long n) { return static_cast<long>(Next() % static_cast<std::uint64_t>(n)); }
    // N comes from the array's type, so a longer table needs no change here, though its new length
    // alters which entries the same draws select.
    template <class T, size_t N> const T& Pick(const T (&a)[N]) { return a[Below(static_cast<long>(N))]; }

private:
    std::uint64_t state_;
};

// Runs parallel to kAscii: entry 1 is "Łukasz" here and "lukasz" there. The length 12 is also
// written out in APerson and Contact, so all of these must change together.
const char* const kFirst[] = {"Zofia",  "Łukasz", "Małgorzata", "Paweł",     "Jadwiga", "Grzegorz",
                              "Żaneta", "Michał", "Józef",      "Agnieszka", "Ścibor",  "Urszula"};
// Parallel to kAsciiLast in the same way, with its length written as 10 where it is indexed.
const char* const kLast[] = {"Wąsik",     "Żółkiewski", "Nowak",       "Kościuszko",          "Łęcka",
                             "Dąbrowska", "Śliwa",      "Kaźmierczak", "Brzęczyszczykiewicz", "Ćwikła"};
const char* const kAscii[] = {"zofia",  "lukasz", "malgorzata", "pawel",     "jadwiga", "grzegorz",
                              "zaneta", "michal", "jozef",      "agnieszka", "scibor",  "urszula"};
const char* const kAsciiLast[] = {"wasik",     "zolkiewski", "nowak",       "kosciuszko",          "lecka",
                                  "dabrowska", "sliwa",      "kazmierczak", "brzeczyszczykiewicz", "cwikla"};
const char* const kDomains[] = {"example.com", "example.pl", "example.org", "firma.example.net"};
const char* const kTopics[] = {
    "Faktura",     "Zamówienie", "Spotkanie zespołu",     "Wycena usług",      "Sprawozdanie kwartalne",
    "Umowa najmu", "Reklamacja", "Harmonogram wdrożenia", "Zażółć gęślą jaźń", "Oferta współpracy"};
const char* const kCategories[] = {"Klienci", "Księgowość", "Pilne", "Współpraca", "Projekty", "Łódź"};
const char* const kCompanies[] = {"Przedsiębiorstwo Łączność S.A.", "Zakłady Mięsne „Żuraw”",
                                  "Biuro Rachunkowe Ślęża", "Kowalski i Wspólnicy sp.k."};
const char* const kCities[] = {"Łódź", "Poznań", "Gdańsk", "Kraków", "Wrocław", "Białystok"};
const char* const kSentences[] = {
    "w załączeniu przesyłam komplet dokumentów do umowy: projekt umowy, skan pełnomocnictwa oraz "
    "odpowiedź w sprawie harmonogramu wdrożenia.",
    "Proszę o potwierdzenie otrzymania wiadomości i przesłanie uwag do piątku.",
    "Załączam dokumenty omówione na spotkaniu; w razie pytań proszę dzwonić.",
    "Termin płatności upływa 14 dni od daty wystawienia faktury, a kwota zawiera podatek VAT.",
    "Spotkanie odbędzie się w sali konferencyjnej na II piętrze, wejście od ul. Piotrkowskiej.",
    "Zgodnie z ustaleniami przesuwamy odbiór etapu o tydzień; nowy termin to środa.",
    "Dziękuję za szybką odpowiedź \"od ręki\" – wszystko się zgadza.",
    "Część zamówienia (pozycje 3–7) zostanie wysłana kurierem w poniedziałek rano.",
};

void Hex(std::string& out, const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    // The bytes are taken as unsigned because those of non-ASCII letters could be negative as
    // plain char and would then index outside the digit table. '<', which is 0x3C, becomes "3C".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
}

// A JSON text: quotes, backslashes and line breaks escaped.
void Str(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Everything else is copied byte by byte, which keeps multi-byte letters whole. Other
            // control characters would need escaping in JSON, so callers must not pass them.
            out += c;
        }
    }
    out += '"';
}

// Writes the separator before a member instead of after it, so the last member leaves no trailing
// comma. Each object needs its own flag, set to true before its first member. The key is not
// escaped and must be plain text.
void Key(std::string& out, const char* key, bool& first) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    out += key;
    out += "\": ";
}

void Text(std::string& out, const char* key, const std::string& value, bool& first) {
    Key(out, key, first);
    Str(out, value);
}

void Number(std::string& out, const char* key, long long value, bool& first) {
    Key(out, key, first);
    out += std::to_string(value);
}

// Formats in UTC, independent of the machine's time zone: 1704067200 becomes
// "2024-01-01T00:00:00Z".
std::string Iso(long long unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm;
    gmtime_r(&t, &tm);
    char text[64];
    // tm counts years from 1900 and months from 0, hence the two additions.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

void Date(std::string& out, const char* key, long long unixSeconds, bool& first) {
    Text(out, key, Iso(unixSeconds), first);
}

struct Person {
    std::string name, address;
};

Person APerson(Random& r) {
    // One index serves both the accented and the ASCII table, so that name and address belong
    // together: f = 1 and l = 2 give "Łukasz Nowak" and lukasz.nowak at a drawn domain.
    long f = r.Below(12), l = r.Below(10);
    Person p;
    p.name = std::string(kFirst[f]) + " " + kLast[l];
    p.address = std::string(kAscii[f]) + "." + kAsciiLast[l] + "@" + r.Pick(kDomains);
    return p;
}

std::string Paragraphs(Random& r, int sentences) {
    std::string body = "Dzień dobry,\r\n\r\n";
    for (int k = 0; k < sentences; ++k) {
        body += r.Pick(kSentences);
        // Every third sentence ends a paragraph. With five sentences the break follows the third,
        // and the last two are followed by a space, so text appended by the caller continues their
        // line.
        body += (k % 3 == 2) ? "\r\n\r\n" : " ";
    }
    return body;
}

// One named property.
struct Named {
    // Held by reference, so the string must outlive this object. The functions below append to the
    // same string directly once the array is finished.
    std::string& out;
    // Tracks the commas between array elements, so each item creates a new Named for its own
    // array.
    bool first = true;
    // Leaves the object open right after "value": so that the caller must add the value and the
    // closing brace. A property is identified by its name or, when name is null, by id; one of the
    // two must therefore be given.
    void Begin(const char* set, const char* name, const char* id, const char* type) {
        out += first ? "{" : ", {";
        first = false;
        out += "\"set\": \"";
        out += set;
        out += "\", ";
        if (name) {
            out += "\"name\": ";
            Str(out, name);
        } else {
            out += "\"id\": \"";
            out += id;
            out += "\"";
        }
        out += ", \"type\": \"";
        out += type;
        out += "\", \"value\": ";
    }
    void Text(const char* set, const char* name, const char* id, const std::string& value) {
        Begin(set, name, id, "PT_STRING8");
        Str(out, value);
        out += '}';
    }
    // The value goes in unquoted and unescaped, so it must already be valid JSON: a number, true
    // or false, or a whole array.
    void Raw(const char* set, const char* name, const char* id, const char* type, const std::string& value) {
        Begin(set, name, id, type);
        out += value;
        out += '}';
    }
    void Date(const char* set, const char* id, long long unixSeconds) {
        Begin(set, nullptr, id, "PT_SYSTIME");
        Str(out, Iso(unixSeconds));
        out += '}';
    }
    void Keywords(Random& r) {
        Begin("PS_PUBLIC_STRINGS", "Keywords", nullptr, "PT_MV_STRING8");
        out += '[';
        Str(out, r.Pick(kCategories));
        // Half of the items get a second category. It is drawn independently and can repeat the
        // first.
        if (r.Below(2)) {
            out += ", ";
            Str(out, r.Pick(kCategories));
        }
        out += ']';
        out += '}';
    }
};

// Adds the properties shared by every kind except Note, which writes its own. The modification
// time lies 0 to just under 30 days after creation, never before it.
void Common(std::string& out, Random& r, long long created, int sensitivity, bool& first) {
    Date(out, "PR_CREATION_TIME", created, first);
    Date(out, "PR_LAST_MODIFICATION_TIME", created + r.Below(86400 * 30), first);
    Text(out, "PR_CREATOR_NAME", APerson(r).name, first);
    Text(out, "PR_LAST_MODIFIER_NAME", APerson(r).name, first);
    Number(out, "PR_SENSITIVITY", sensitivity, first);
}

void Mail(std::string& out, Random& r, long index) {
    // Mails start at 2024-01-01 00:00 UTC and are 420 seconds apart, plus 0 to 299 seconds of
    // jitter. As the jitter is smaller than the step, neighbours stay at least 121 seconds apart
    // and dates rise with the index.
    const long long sent = 1704067200LL + index * 420LL + r.Below(300);
    const Person from = APerson(r), me = APerson(r);
    // The index makes each subject distinct although there are few topics, as in "Faktura nr
    // 12/2024".
    const std::string subject = std::string(r.Pick(kTopics)) + " nr " + std::to_string(index) + "/2024";
    // Three to twelve sentences, then a closing signed with the sender's name, so that body and
    // sender properties agree.
    const std::string body =
        Paragraphs(r, 3 + static_cast<int>(r.Below(10))) + "Pozdrawiam serdecznie\r\n" + from.name;
    out += "{\"class\": \"IPM.Note\", \"props\": {";
    bool first = true;
    Text(out, "PR_SUBJECT", subject, first);
    Text(out, "PR_CONVERSATION_TOPIC", subject, first);
    Text(out, "PR_SENDER_NAME", from.name, first);
    Text(out, "PR_SENDER_EMAIL_ADDRESS", from.address, first);
    Text(out, "PR_SENDER_ADDRTYPE", "SMTP", first);
    Text(out, "PR_SENT_REPRESENTING_NAME", from.name, first);
    Text(out, "PR_SENT_REPRESENTING_EMAIL_ADDRESS", from.address, first);
    Text(out, "PR_SENT_REPRESENTING_ADDRTYPE", "SMTP", first);
    Text(out, "PR_RECEIVED_BY_NAME", me.name, first);
    Text(out, "PR_RECEIVED_BY_EMAIL_ADDRESS", me.address, first);
    Text(out, "PR_RECEIVED_BY_ADDRTYPE", "SMTP", first);
    Date(out, "PR_CLIENT_SUBMIT_TIME", sent, first);
    Date(out, "PR_MESSAGE_DELIVERY_TIME", sent + 7, first);
    // Creation equals the delivery time above, seven seconds after sending. About a quarter of the
    // mails get sensitivity 2, the others 0.
    Common(out, r, sent + 7, r.Below(4) == 0 ? 2 : 0, first);
    Number(out, "PR_IMPORTANCE", r.Below(3), first);
    // An invented figure: the plain body's length plus 2048 and a random part. It is not the
    // length of the JSON written for the item.
    Number(out, "PR_MESSAGE_SIZE", 2048 + static_cast<long long>(body.size()) + r.Below(200000), first);
    Number(out, "PR_MESSAGE_FLAGS", 1, first);
    Text(out, "PR_INTERNET_MESSAGE_ID",
         "<" + std::to_string(sent) + "." + std::to_string(index) + "@example.com>", first);
    Text(out, "PR_BODY", body, first);
    if (r.Below(3) == 0) { // an HTML body beside the plain one, for a third of the mail
        Key(out, "PR_HTML", first);
        // The HTML is wrapped in an object with a "hex" member instead of being a JSON string. It
        // holds the subject and one newly drawn sentence, not the text of the plain body.
        out += "{\"hex\": \"";
        Hex(out, "<html><body><p>" + subject + "</p><p>" + r.Pick(kSentences) + "</p></body></html>");
        out += "\"}";
    }
    out += "}, \"named\": [";
    Named named{out};
    named.Keywords(r);
    // The number wraps at 5000, so larger mailboxes contain repeated values: mails 7 and 5007 both
    // get "Zlecenie 7/ŁÓDŹ".
    named.Text("PSETID_Common", nullptr, "0x8535", "Zlecenie " + std::to_string(index % 5000) + "/ŁÓDŹ");
    // Amounts run from 1234.50 to 2234.25 in steps of 0.25.
    named.Raw("PS_PUBLIC_STRINGS", "Kwota", nullptr, "PT_DOUBLE",
              std::to_string(1234.5 + r.Below(4000) * 0.25));
    named.Raw("PS_PUBLIC_STRINGS", "Zatwierdzone", nullptr, "PT_BOOLEAN", r.Below(2) ? "true" : "false");
    out += "], \"recipients\": [";
    const long recipients = 1 + r.Below(4);
    for (long k = 0; k < recipients; ++k) {
        Person p = APerson(r);
        out += k ? ", {\"type\": " : "{\"type\": ";
        // There are one to four recipients, and only the fourth is a Cc, so each mail has at least
        // one To.
        out += k == 3 ? "\"Cc\"" : "\"To\"";
        out += ", \"name\": ";
        Str(out, p.name);
        out += ", \"address\": ";
        Str(out, p.address);
        out += ", \"addrtype\": \"SMTP\"}";
    }
    out += "], \"attachments\": [";
    const long attachments = r.Below(3);
    // None, one or two attachments: the first is an invoice named after the index, the second has
    // a fixed name. Only the method, a made-up size and the file name are written, no content, so
    // the size adds nothing to the JSON.
    for (long k = 0; k < attachments; ++k) {
        out += k ? ", {" : "{";
        out += "\"method\": 1, \"size\": " + std::to_string(1000 + r.Below(500000)) +
               ", \"PR_ATTACH_LONG_FILENAME\": ";
        Str(out, k ? "Protokół odbioru – etap I.pdf" : "faktura_" + std::to_string(index) + ".pdf");
        out += '}';
    }
    out += "]}";
}

void Contact(std::string& out, Random& r, long index) {
    // Draws the table indexes itself instead of calling APerson, because given name and surname
    // are also needed separately.
    long f = r.Below(12), l = r.Below(10);
    const std::string given = kFirst[f], surname = kLast[l];
    const std::string full = given + " " + surname;
    // The index keeps addresses distinct even when names repeat: contact 3 may be lukasz.nowak3.
    const std::string email =
        std::string(kAscii[f]) + "." + kAsciiLast[l] + std::to_string(index) + "@example.pl";
    const std::string city = r.Pick(kCities), company = r.Pick(kCompanies);
    const std::string street = "ul. Piotrkowska " + std::to_string(1 + r.Below(300));
    // The ranges 10 to 98 and 100 to 998 always give two and three digits without padding. The
    // telephone numbers below use the same ranges for the same reason.
    const std::string postal = std::to_string(10 + r.Below(89)) + "-" + std::to_string(100 + r.Below(899));
    // Composed once and used for both the plain and the named property, so the two match. Its line
    // breaks are escaped when Str writes it.
    const std::string address = street + "\r\n" + postal + " " + city + "\r\nPolska";
    out += "{\"class\": \"IPM.Contact\", \"props\": {";
    bool first = true;
    Text(out, "PR_DISPLAY_NAME", full, first);
    Text(out, "PR_SUBJECT", full, first);
    Text(out, "PR_GIVEN_NAME", given, first);
    Text(out, "PR_SURNAME", surname, first);
    Text(out, "PR_TITLE", "Kierownik Działu Wdrożeń", first);
    Text(out, "PR_COMPANY_NAME", company, first);
    Text(out, "PR_DEPARTMENT_NAME", "Dział Sprzedaży", first);
    Text(out, "PR_BUSINESS_TELEPHONE_NUMBER", "+48 42 631 " + std::to_string(10 + r.Below(89)) + " 34",
         first);
    Text(out, "PR_HOME_TELEPHONE_NUMBER", "+48 42 682 45 " + std::to_string(10 + r.Below(89)), first);
    Text(out, "PR_MOBILE_TELEPHONE_NUMBER", "+48 601 " + std::to_string(100 + r.Below(899)) + " 567", first);
    Key(out, "PR_BIRTHDAY", first);
    // A day within 10,950 days from 1980-01-01, so at the latest 2009-12-23, and always at 22:00
    // UTC. The LL suffix makes the multiplication 64-bit where long has only 32 bits.
    Str(out, Iso(315532800LL + r.Below(30 * 365) * 86400LL + 79200));
    Text(out, "PR_HOME_ADDRESS_STREET", "ul. Źródłowa " + std::to_string(1 + r.Below(50)), first);
    // The home city is a separate draw, while the home postal code is the same one as in the main
    // address.
    Text(out, "PR_HOME_ADDRESS_CITY", r.Pick(kCities), first);
    Text(out, "PR_HOME_ADDRESS_POSTAL_CODE", postal, first);
    Text(out, "PR_HOME_ADDRESS_COUNTRY", "Polska", first);
    Text(out, "PR_STREET_ADDRESS", street, first);
    Text(out, "PR_LOCALITY", city, first);
    Text(out, "PR_POSTAL_CODE", postal, first);
    Text(out, "PR_COUNTRY", "Polska", first);
    Text(out, "PR_POSTAL_ADDRESS", address, first);
    Common(out, r, 1704067200LL + index * 600LL, 0, first);
    Number(out, "PR_IMPORTANCE", 1, first);
    Number(out, "PR_MESSAGE_SIZE", 4000 + r.Below(20000), first);
    Text(out, "PR_BODY", "Poznany na targach w Poznaniu.\r\nPreferuje kontakt telefoniczny przed 10:00.",
         first);
    out += "}, \"named\": [";
    Named named{out};
    // Surname first, as in "Nowak, Łukasz", unlike the display name above. The street, city and
    // postal code that follow repeat the plain properties from the same variables.
    named.Text("PSETID_Address", nullptr, "0x8005", surname + ", " + given);
    named.Text("PSETID_Address", nullptr, "0x801B", address);
    named.Text("PSETID_Address", nullptr, "0x8045", street);
    named.Text("PSETID_Address", nullptr, "0x8046", city);
    named.Text("PSETID_Address", nullptr, "0x8048", postal);
    named.Text("PSETID_Address", nullptr, "0x8049", "Polska");
    named.Raw("PSETID_Address", nullptr, "0x8022", "PT_LONG", "2");
    // The e-mail address is written only among the named properties; the plain ones above do not
    // contain it.
    named.Text("PSETID_Address", nullptr, "0x8083", email);
    named.Text("PSETID_Address", nullptr, "0x8080", full + " (" + email + ")");
    named.Text("PSETID_Address", nullptr, "0x8082", "SMTP");
    named.Keywords(r);
    out += "], \"recipients\": [], \"attachments\": [";
    // About a quarter of the contacts get a picture entry, marked hidden; for the rest the array
    // stays empty.
    if (r.Below(4) == 0)
        out += "{\"method\": 1, \"size\": 14336, \"PR_ATTACH_LONG_FILENAME\": \"ContactPicture.jpg\", "
               "\"PR_ATTACHMENT_HIDDEN\": true}";
    out += "]}";
}

void Appointment(std::string& out, Random& r, long index) {
    // Appointments begin at 2024-01-01 08:00 UTC and follow one another every five hours.
    const long long start = 1704096000LL + index * 3600LL * 5;
    // Half an hour to three hours, in steps of 30 minutes.
    const long minutes = 30 * (1 + r.Below(6));
    const bool allDay = r.Below(10) == 0;
    const Person organizer = APerson(r);
    const std::string subject = std::string(r.Pick(kTopics)) + " – spotkanie " + std::to_string(index);
    out += "{\"class\": \"IPM.Appointment\", \"props\": {";
    bool first = true;
    Text(out, "PR_SUBJECT", subject, first);
    Text(out, "PR_CONVERSATION_TOPIC", subject, first);
    Text(out, "PR_SENDER_NAME", organizer.name, first);
    Text(out, "PR_SENDER_EMAIL_ADDRESS", organizer.address, first);
    // Created a week before the start, so the creation time always precedes the appointment.
    Common(out, r, start - 86400 * 7, 0, first);
    Number(out, "PR_IMPORTANCE", 1, first);
    Number(out, "PR_MESSAGE_SIZE", 1400 + r.Below(8000), first);
    Text(out, "PR_BODY", Paragraphs(r, 1 + static_cast<int>(r.Below(3))), first);
    out += "}, \"named\": [";
    Named named{out};
    named.Date("PSETID_Appointment", "0x820D", start);
    named.Date("PSETID_Appointment", "0x820E", start + minutes * 60);
    named.Raw("PSETID_Appointment", nullptr, "0x8213", "PT_LONG", std::to_string(allDay ? 1440 : minutes));
    named.Raw("PSETID_Appointment", nullptr, "0x8215", "PT_BOOLEAN", allDay ? "true" : "false");
    named.Raw("PSETID_Appointment", nullptr, "0x8205", "PT_LONG", std::to_string(r.Below(4)));
    named.Raw("PSETID_Appointment", nullptr, "0x8217", "PT_LONG", "1");
    named.Raw("PSETID_Appointment", nullptr, "0x8223", "PT_BOOLEAN", "false");
    named.Text("PSETID_Appointment", nullptr, "0x8208",
               std::string("Sala ") + std::to_string(1 + r.Below(12)) + ", " + r.Pick(kCities));
    named.Raw("PSETID_Common", nullptr, "0x8503", "PT_BOOLEAN", r.Below(2) ? "true" : "false");
    // Fifteen minutes before the start. The date is written whichever way the flag on the line
    // above was drawn.
    named.Date("PSETID_Common", "0x8502", start - 900);
    named.Keywords(r);
    out += "], \"recipients\": [";
    const long attendees = r.Below(4);
    for (long k = 0; k < attendees; ++k) {
        Person p = APerson(r);
        out += k ? ", {\"type\": " : "{\"type\": ";
        // Up to three attendees, the third as Cc; with none, the loop leaves an empty array.
        out += k == 2 ? "\"Cc\"" : "\"To\"";
        out += ", \"name\": ";
        Str(out, p.name);
        out += ", \"address\": ";
        Str(out, p.address);
        out += ", \"addrtype\": \"SMTP\"}";
    }
    out += "], \"attachments\": []}";
}

void Task(std::string& out, Random& r, long index) {
    // Four tasks a day, six hours apart. Multiplying before dividing keeps this exact: index 3
    // gives 259200 / 4 = 64800 seconds, or 18 hours.
    const long long start = 1704096000LL + index * 86400LL / 4;
    const long status = r.Below(5);
    const std::string subject =
        "Przygotować: " + std::string(r.Pick(kTopics)) + " (" + std::to_string(index) + ")";
    out += "{\"class\": \"IPM.Task\", \"props\": {";
    bool first = true;
    Text(out, "PR_SUBJECT", subject, first);
    Text(out, "PR_CONVERSATION_TOPIC", subject, first);
    Text(out, "PR_BODY", Paragraphs(r, 1 + static_cast<int>(r.Below(3))), first);
    Common(out, r, start - 86400, 0, first);
    Number(out, "PR_IMPORTANCE", r.Below(3), first);
    Number(out, "PR_MESSAGE_SIZE", 2000 + r.Below(6000), first);
    out += "}, \"named\": [";
    Named named{out};
    // Status 2 goes with the value 1.0 here and true in 0x811C below. Any other status gets 0,
    // 0.25, 0.5 or 0.75, so the three properties never contradict each other. That draw is made
    // only when status is not 2.
    named.Raw("PSETID_Task", nullptr, "0x8102", "PT_DOUBLE",
              status == 2 ? "1.0" : std::to_string(r.Below(4) * 0.25));
    named.Raw("PSETID_Task", nullptr, "0x8101", "PT_LONG", std::to_string(status));
    named.Date("PSETID_Task", "0x8104", start);
    // One to fourteen days after the start, so this date never falls before it.
    named.Date("PSETID_Task", "0x8105", start + 86400 * (1 + r.Below(14)));
    named.Raw("PSETID_Task", nullptr, "0x811C", "PT_BOOLEAN", status == 2 ? "true" : "false");
    // Whole multiples of 60: up to 1140 here and up to 2340 in the next property.
    named.Raw("PSETID_Task", nullptr, "0x8110", "PT_LONG", std::to_string(r.Below(20) * 60));
    named.Raw("PSETID_Task", nullptr, "0x8111", "PT_LONG", std::to_string(r.Below(40) * 60));
    named.Text("PSETID_Task", nullptr, "0x811F", APerson(r).name);
    named.Raw("PSETID_Common", nullptr, "0x8503", "PT_BOOLEAN", r.Below(2) ? "true" : "false");
    named.Date("PSETID_Common", "0x8502", start + 3600);
    named.Keywords(r);
    out += "], \"recipients\": [], \"attachments\": []}";
}

void JournalEntry(std::string& out, Random& r, long index) {
    const long long start = 1704096000LL + index * 5400LL;
    // Between 5 and 124 minutes. The same value sets the end time in 0x8708 and the number in
    // 0x8707, which keeps them consistent.
    const long minutes = 5 + r.Below(120);
    const std::string subject = "Rozmowa telefoniczna z " + APerson(r).name;
    out += "{\"class\": \"IPM.Activity\", \"props\": {";
    bool first = true;
    Text(out, "PR_SUBJECT", subject, first);
    Text(out, "PR_CONVERSATION_TOPIC", subject, first);
    Common(out, r, start, r.Below(5) == 0 ? 2 : 0, first);
    Number(out, "PR_MESSAGE_SIZE", 1900 + r.Below(3000), first);
    Text(out, "PR_BODY", Paragraphs(r, 1 + static_cast<int>(r.Below(2))), first);
    out += "}, \"named\": [";
    Named named{out};
    named.Text("PSETID_Log", nullptr, "0x8700", "Phone call");
    named.Date("PSETID_Log", "0x8706", start);
    named.Date("PSETID_Log", "0x8708", start + minutes * 60);
    named.Raw("PSETID_Log", nullptr, "0x8707", "PT_LONG", std::to_string(minutes));
    named.Text("PSETID_Log", nullptr, "0x8712", "Rozmowa telefoniczna");
    named.Keywords(r);
    // A multi-valued type needs a JSON array even for one entry. The quotes are added by hand,
    // bypassing Str, so names in the tables must contain no straight quote or backslash; the
    // typographic quotes in kCompanies do no harm.
    named.Raw("PSETID_Common", nullptr, "0x8539", "PT_MV_STRING8",
              "[\"" + std::string(r.Pick(kCompanies)) + "\"]");
    named.Raw("PSETID_Common", nullptr, "0x853A", "PT_MV_STRING8", "[\"" + APerson(r).name + "\"]");
    named.Text("PSETID_Common", nullptr, "0x8535", "SERWIS/2026/" + std::to_string(index % 100));
    named.Text("PSETID_Common", nullptr, "0x8534", std::to_string(r.Below(300)) + " km");
    out += "], \"recipients\": [], \"attachments\": []}";
}

void Note(std::string& out, Random& r, long index) {
    const std::string text =
        std::string("Kupić: mąkę, jajka, śmietanę (") + std::to_string(index) + ")\r\n" + r.Pick(kSentences);
    out += "{\"class\": \"IPM.StickyNote\", \"props\": {";
    bool first = true;
    // The subject is the body's first line, for example "Kupić: mąkę, jajka, śmietanę (4)". The
    // search always succeeds because the text above contains a line break.
    Text(out, "PR_SUBJECT", text.substr(0, text.find('\r')), first);
    Text(out, "PR_BODY", text, first);
    // Written here and not through Common: notes carry no sensitivity, and their modification
    // falls within one day of creation instead of thirty.
    Date(out, "PR_CREATION_TIME", 1704096000LL + index * 3000LL, first);
    Date(out, "PR_LAST_MODIFICATION_TIME", 1704096000LL + index * 3000LL + r.Below(86400), first);
    Text(out, "PR_CREATOR_NAME", APerson(r).name, first);
    Text(out, "PR_LAST_MODIFIER_NAME", APerson(r).name, first);
    Number(out, "PR_MESSAGE_SIZE", 400 + r.Below(400), first);
    out += "}, \"named\": [";
    Named named{out};
    named.Raw("PSETID_Note", nullptr, "0x8B00", "PT_LONG", std::to_string(r.Below(5)));
    named.Raw("PSETID_Note", nullptr, "0x8B02", "PT_LONG", "200");
    named.Raw("PSETID_Note", nullptr, "0x8B03", "PT_LONG", "166");
    named.Keywords(r);
    out += "], \"recipients\": [], \"attachments\": []}";
}

} // namespace

// Returns the number of bytes written, or -1 if any write fell short. The stream stays open and
// belongs to the caller.
long long WriteJsonMailbox(std::FILE* out, const JsonMailboxShape& shape) {
    Random r(shape.seed);
    long long written = 0;
    std::string buffer;
    buffer.reserve(1 << 20);
    bool ok = true;
    // Without "always" it waits until 1 MiB has gathered, which saves many small writes. A short
    // write is remembered in ok while generation carries on, so the failure shows only in the
    // final result.
    auto flush = [&](bool always) {
        if (!always && buffer.size() < (1u << 20)) return;
        ok &= std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
        written += static_cast<long long>(buffer.size());
        buffer.clear();
    };
    buffer += "{\n  \"store\": {\"name\": \"Skrzynka wygenerowana – Łucja Śliwińska\"},\n  \"folders\": [\n";
    struct Kind {
        const char* name;
        const char* cls;
        long count;
        void (*item)(std::string&, Random&, long);
    };
    // The order here is the order in the file and also the order of the draws, so changing the
    // number of mails changes the contents of the later folders too.
    const Kind kinds[] = {{kJsonMailFolder, "IPF.Note", shape.mails, Mail},
                          {kJsonContactsFolder, "IPF.Contact", shape.perKind, Contact},
                          {kJsonCalendarFolder, "IPF.Appointment", shape.perKind, Appointment},
                          {kJsonTasksFolder, "IPF.Task", shape.perKind, Task},
                          {kJsonJournalFolder, "IPF.Journal", shape.perKind, JournalEntry},
                          {kJsonNotesFolder, "IPF.StickyNote", shape.perKind, Note}};
    bool firstFolder = true;
    for (const Kind& kind : kinds) {
        // firstFolder is still true only for the mail row, so that folder is written even when
        // empty, while other kinds with no items are left out. The comma logic below depends on
        // the first row never being skipped.
        if (kind.count <= 0 && !firstFolder) continue;
        buffer += firstFolder ? "    {" : ",\n    {";
        firstFolder = false;
        buffer += "\"name\": \"";
        buffer += kind.name;
        buffer += "\", \"class\": \"";
        buffer += kind.cls;
        buffer += "\", \"items\": [";
        for (long k = 0; k < kind.count; ++k) {
            buffer += k ? ",\n      " : "\n      ";
            kind.item(buffer, r, k);
            // Checked after each item, so the buffer holds little more than 1 MiB plus one item,
            // however many mails are asked for.
            flush(false);
        }
        buffer += "\n    ]}";
    }
    buffer += "\n  ]\n}\n";
    // Writes the remainder below the threshold; without it the end of the document would be lost.
    flush(true);
    return ok ? written : -1;
}

long long WriteJsonMailboxFile(const std::string& path, const JsonMailboxShape& shape) {
    // Binary mode keeps the byte count equal to the file's size on systems that translate line
    // ends.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    long long n = WriteJsonMailbox(f, shape);
    // Buffered data may reach the disk only on closing, so an error here also counts as a failed
    // write. The stream is closed even when n is already -1.
    if (std::fclose(f) != 0) return -1;
    return n;
}

} // namespace qnbench
