// bench_make_people DIR N [SEED]: fills DIR with N Person files for the
// benchmark. The same N and SEED always give the same names and attribute
// values, so timings of different builds are taken on the same data.
//
// bench_make_people --vdir DIR N [SEED]: the same people as a vdir, one
// vCard 4.0 file each with a UID, as a CardDAV syncer keeps them, 30 % of
// the birthdays without a year (--MMDD): the source of the sync's figures.
//
// bench_make_people --flat remind|calendar|birthday FILE N [SEED]: the same
// people as one flat file in the format of that peer tool, holding exactly
// those whose birthday the tool reads, so every program lists the same days.
//
// The mix is that of a real shared folder: mostly ISO birthdays spread over
// 1930-2020 and the whole year, some 29 February, a few in other forms the
// tool reads, a few it must pass over, and some people without e-mail.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

// splitmix64: tiny, fast and fully determined by its seed on every platform.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // The modulo bias is below 1e-15 for the small bounds used here.
    int Below(int bound) { return static_cast<int>(Next() % static_cast<uint64_t>(bound)); }

private:
    uint64_t state_;
};

struct Name {
    const char* text;   // as shown, UTF-8
    const char* ascii;  // for file names and e-mail addresses
};

constexpr Name kFirstNames[] = {
    {"Anna", "anna"},
    {"Jürgen", "juergen"},
    {"Marie", "marie"},
    {"Lukas", "lukas"},
    {"Zoë", "zoe"},
    {"José", "jose"},
    {"Emma", "emma"},
    {"Noah", "noah"},
    {"Sofia", "sofia"},
    {"Liam", "liam"},
    {"Hannah", "hannah"},
    {"Mateo", "mateo"},
    {"Ingrid", "ingrid"},
    {"Oskar", "oskar"},
    {"Chloé", "chloe"},
    {"Björn", "bjoern"},
    {"Aiko", "aiko"},
    {"Ravi", "ravi"},
    {"Fatima", "fatima"},
    {"Piotr", "piotr"},
    {"Élodie", "elodie"},
    {"Kwame", "kwame"},
    {"Mei", "mei"},
    {"Tomás", "tomas"},
    {"Greta", "greta"},
    {"Henrik", "henrik"},
    {"Amara", "amara"},
    {"Dmitri", "dmitri"},
    {"Leonie", "leonie"},
    {"Samuel", "samuel"},
    {"Ana-Lucía", "analucia"},
    {"Jan Peter", "janpeter"},
};

constexpr Name kLastNames[] = {
    {"Berg", "berg"},
    {"Müller", "mueller"},
    {"Okafor", "okafor"},
    {"Schmidt", "schmidt"},
    {"García", "garcia"},
    {"Nakamura", "nakamura"},
    {"Johansson", "johansson"},
    {"Kowalski", "kowalski"},
    {"Dubois", "dubois"},
    {"Rossi", "rossi"},
    {"Novák", "novak"},
    {"Haddad", "haddad"},
    {"Petersen", "petersen"},
    {"Singh", "singh"},
    {"O'Brien", "obrien"},
    {"van der Berg", "vanderberg"},
    {"Nguyen", "nguyen"},
    {"Fischer", "fischer"},
    {"Silva", "silva"},
    {"Yilmaz", "yilmaz"},
    {"Andersson", "andersson"},
    {"Weiß", "weiss"},
    {"Costa", "costa"},
    {"Ivanova", "ivanova"},
    {"Mensah", "mensah"},
    {"Lindqvist", "lindqvist"},
    {"Moreau", "moreau"},
    {"Hoffmann", "hoffmann"},
    {"Kim", "kim"},
    {"Brennan", "brennan"},
};

constexpr const char* kMailDomains[] = {"example.org", "example.com", "mail.example.net"};

template <typename T, size_t N>
const T& Pick(SplitMix64& rng, const T (&table)[N]) {
    return table[rng.Below(static_cast<int>(N))];
}

struct Date {
    int year;
    int month;  // 1..12
    int day;    // 1..31
};

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int month, int year) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Every day of 1930-2020 equally likely, plus extra 29 Februaries so that
// even a small folder holds a few of them.
Date RandomBirthDate(SplitMix64& rng) {
    if (rng.Below(100) == 0) {
        return {1932 + 4 * rng.Below(23), 2, 29};
    }
    Date date{1930 + rng.Below(91), 1, 0};
    date.day = 1 + rng.Below(IsLeap(date.year) ? 366 : 365);
    while (date.day > DaysInMonth(date.month, date.year)) {
        date.day -= DaysInMonth(date.month, date.year);
        ++date.month;
    }
    return date;
}

struct Birthday {
    std::string text;       // empty for a person without the attribute
    Date date;              // what the text names, when the tool reads it
    bool readable = false;  // whether the tool reads a date from the text
};

// Weights per thousand people.
Birthday RandomBirthday(SplitMix64& rng) {
    const int roll = rng.Below(1000);
    const Date d = RandomBirthDate(rng);
    char text[64];
    if (roll < 20) {
        return {{}, d, false};
    } else if (roll < 30) {
        // Eight characters: one byte short of a readable attribute.
        std::snprintf(text, sizeof text, "%d.%d.%04d", 1 + d.day % 9, 1 + d.month % 9, d.year);
        return {text, d, false};
    } else if (roll < 40) {
        return {"unknown", d, false};
    } else if (roll < 50) {
        // A year before 1800 is not read as one.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1000 + rng.Below(800), d.month, d.day);
        return {text, d, false};
    } else if (roll < 90) {
        std::snprintf(text, sizeof text, "%02d.%02d.%04d", d.day, d.month, d.year);
    } else if (roll < 110) {
        std::snprintf(text, sizeof text, "%04d/%02d/%02d", d.year, d.month, d.day);
    } else if (roll < 120) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day,
                      rng.Below(24), rng.Below(60));
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    }
    return {text, d, true};
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench_make_people: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void FailErrno(const std::string& what) {
    const int error = errno;
    Fail(what + ": " + std::strerror(error));
}

// Attribute values carry their NUL, as the People application writes them.
void SetTextAttr(int fd, const char* attr, const std::string& value, const std::string& file) {
    if (fsetxattr(fd, attr, value.c_str(), value.size() + 1, 0) != 0) {
        FailErrno(file + ": " + attr);
    }
}

struct Person {
    const Name& first;
    const Name& last;
    Birthday birthday;
    const char* mailDomain;  // null for a person without e-mail
};

// The draws stay in this order, so a seed gives the same people in either form.
Person RandomPerson(SplitMix64& rng) {
    const Name& first = Pick(rng, kFirstNames);
    const Name& last = Pick(rng, kLastNames);
    Birthday birthday = RandomBirthday(rng);
    const bool hasMail = rng.Below(100) < 85;
    return {first, last, std::move(birthday), hasMail ? Pick(rng, kMailDomains) : nullptr};
}

void WritePerson(int dirFd, uint64_t index, SplitMix64& rng) {
    const Person person = RandomPerson(rng);
    const Name& first = person.first;
    const Name& last = person.last;
    const std::string& birthday = person.birthday.text;

    char file[128];
    std::snprintf(file, sizeof file, "%s_%s_%06llu", first.ascii, last.ascii,
                  static_cast<unsigned long long>(index));
    const int fd = openat(dirFd, file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        FailErrno(file);
    }
    SetTextAttr(fd, "user.META:name", std::string(first.text) + " " + last.text, file);
    if (!birthday.empty()) {
        SetTextAttr(fd, "user.META:birthday", birthday, file);
    }
    if (person.mailDomain != nullptr) {
        SetTextAttr(fd, "user.META:email",
                    std::string(first.ascii) + "." + last.ascii + "@" + person.mailDomain, file);
    }
    close(fd);
}

bool IsEmptyDir(const char* path) {
    DIR* dir = opendir(path);
    if (dir == nullptr) {
        FailErrno(path);
    }
    int entries = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        entries += name != "." && name != "..";
    }
    closedir(dir);
    return entries == 0;
}

// Creates DIR, or accepts it when it is an empty folder, and opens it.
int OpenTargetDir(const char* path) {
    if (mkdir(path, 0755) != 0) {
        if (errno != EEXIST) {
            FailErrno(path);
        }
        if (!IsEmptyDir(path)) {
            Fail(std::string(path) + ": not empty");
        }
    }
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        FailErrno(path);
    }
    return fd;
}

bool ParseCount(const char* text, uint64_t* value) {
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, *value);
    return ec == std::errc() && ptr == end && ptr != text;
}

}  // namespace

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One person's line in the peer's format, or nothing when the tool would pass
// the person over.
void WriteFlatLine(FILE* out, std::string_view kind, const Person& person) {
    if (!person.birthday.readable) {
        return;
    }
    const Date& d = person.birthday.date;
    const char* month = kMonthNames[d.month - 1];
    const std::string name = std::string(person.first.text) + " " + person.last.text;
    if (kind == "remind") {
        std::fprintf(out, "REM %s %d MSG %s\n", month, d.day, name.c_str());
    } else if (kind == "calendar") {
        std::fprintf(out, "%s %d\t%s\n", month, d.day, name.c_str());
    } else {
        std::fprintf(out, "%s=%02d/%02d/%04d\n", name.c_str(), d.day, d.month, d.year);
    }
}

int WriteFlat(int argc, char** argv) {
    uint64_t count = 0;
    uint64_t seed = 1;
    const std::string_view kind = argc > 2 ? argv[2] : "";
    if (argc < 5 || argc > 6 || (kind != "remind" && kind != "calendar" && kind != "birthday") ||
        !ParseCount(argv[4], &count) || (argc == 6 && !ParseCount(argv[5], &seed))) {
        std::fprintf(stderr,
                     "usage: bench_make_people --flat remind|calendar|birthday FILE N [SEED]\n");
        return 2;
    }
    FILE* out = std::fopen(argv[3], "w");
    if (out == nullptr) {
        FailErrno(argv[3]);
    }
    SplitMix64 rng(seed);
    for (uint64_t i = 0; i < count; ++i) {
        WriteFlatLine(out, kind, RandomPerson(rng));
    }
    if (std::fclose(out) != 0) {
        FailErrno(argv[3]);
    }
    return 0;
}

// One vCard 4.0 file of the person at `index`; every person has a birthday
// here, since a sync carries what the card says and the BDAY forms are the
// vCard's own.
void WriteCard(int dirFd, uint64_t index, SplitMix64& rng) {
    const Person person = RandomPerson(rng);
    const Date& d = person.birthday.date;
    char bday[16];
    if (index % 10 < 3) {
        std::snprintf(bday, sizeof bday, "--%02d%02d", d.month, d.day);
    } else {
        std::snprintf(bday, sizeof bday, "%04d%02d%02d", d.year, d.month, d.day);
    }
    std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:bench-" + std::to_string(index) +
                       "\r\nFN:" + person.first.text + " " + person.last.text +
                       "\r\nN:" + person.last.text + ";" + person.first.text +
                       ";;;\r\nBDAY:" + bday + "\r\n";
    if (person.mailDomain != nullptr) {
        card += std::string("EMAIL:") + person.first.ascii + "." + person.last.ascii +
                std::to_string(index) + "@" + person.mailDomain + "\r\n";
    }
    card += "END:VCARD\r\n";
    char file[64];
    std::snprintf(file, sizeof file, "bench-%llu.vcf", static_cast<unsigned long long>(index));
    const int fd = openat(dirFd, file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, card.data(), card.size()) != ssize_t(card.size())) {
        FailErrno(file);
    }
    close(fd);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--flat") {
        return WriteFlat(argc, argv);
    }
    const bool vdir = argc > 1 && std::string_view(argv[1]) == "--vdir";
    if (vdir) {
        --argc;
        ++argv;
    }
    uint64_t count = 0;
    uint64_t seed = 1;
    if (argc < 3 || argc > 4 || !ParseCount(argv[2], &count) ||
        (argc == 4 && !ParseCount(argv[3], &seed))) {
        std::fprintf(stderr, "usage: bench_make_people DIR N [SEED]\n");
        return 2;
    }
    const int dirFd = OpenTargetDir(argv[1]);
    SplitMix64 rng(seed);
    for (uint64_t i = 0; i < count; ++i) {
        (vdir ? WriteCard : WritePerson)(dirFd, i, rng);
    }
    close(dirFd);
    return 0;
}
