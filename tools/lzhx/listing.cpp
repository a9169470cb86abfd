#include "tools/lzhx/listing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "tools/lzhx/report.h"

namespace {

struct Row {
    Shown name;
    CLzhHeader info;
};

// Seconds since 1970 UTC in the host's zone. Level-2 times are UTC; the
// engine made the local fields of levels 0 and 1 into UTC in this same
// zone, so those come back as they were written.
std::string LocalTime(int32_t time) {
    const time_t t = time;
    struct tm tm;
    char text[32];
    if (time < 0 || localtime_r(&t, &tm) == nullptr ||
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0)
        return "-";
    return text;
}

// Whether a TZ names a zone file the C library reads: a path, or a name
// under TZDIR or the system's zone folder.
bool IsZoneFile(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '/') return access(name.c_str(), R_OK) == 0;
    const char* dir = getenv("TZDIR");
    const std::string folder = dir != nullptr && dir[0] != 0 ? dir : "/usr/share/zoneinfo";
    return access((folder + "/" + name).c_str(), R_OK) == 0;
}

// The host's zone as times are shown in it: TZ, else the zone
// /etc/localtime links to, else the abbreviation the C library gives
// (for a zone that once had daylight saving time, the pair of
// abbreviations would mislead). A TZ that is no zone file and no rule
// with an offset (TZ=Foo/Bar) leaves the C library on UTC, under
// whatever name: UTC is what is shown, and named.
std::string ZoneName() {
    tzset();
    std::string name;
    if (const char* tz = getenv("TZ")) {
        name = tz[0] == ':' ? tz + 1 : tz;
        if (!IsZoneFile(name) && timezone == 0 && daylight == 0) name = "UTC";
    } else {
        char link[4096];
        const ssize_t n = readlink("/etc/localtime", link, sizeof link);
        if (n > 0 && n < (ssize_t)sizeof link) name.assign(link, (size_t)n);
    }
    const size_t folder = name.find("zoneinfo/");
    if (folder != std::string::npos) name.erase(0, folder + strlen("zoneinfo/"));
    if (name.empty()) name = tzname[0];
    return ShowText(name.c_str());
}

// Packed size as a share of the original, as the peers show it.
std::string Ratio(int64_t packed, int64_t original) {
    if (original <= 0) return "-";
    const int64_t permille = (packed * 1000 + original / 2) / original;
    char text[32];
    snprintf(text, sizeof text, "%lld.%lld%%", (long long)(permille / 10),
             (long long)(permille % 10));
    return text;
}

struct Columns {
    int name;
    int time;
};

// One line of the table; a name is padded by its display width.
void PrintLine(const Columns& c, const Shown& name, const std::string& method,
               const std::string& packed, const std::string& original,
               const std::string& ratio, const std::string& crc, const std::string& time,
               const std::string& level) {
    char line[512];
    snprintf(line, sizeof line, " %-6s %10s %10s %6s %-4s %-*s %5s", method.c_str(),
             packed.c_str(), original.c_str(), ratio.c_str(), crc.c_str(), c.time,
             time.c_str(), level.c_str());
    std::string text = name.text + std::string((size_t)(c.name - name.width), ' ') + line;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    printf("%s\n", text.c_str());
}

void PrintListing(const std::vector<Row>& rows) {
    const Shown count{std::to_string(rows.size()) + (rows.size() == 1 ? " member" : " members"), 0};
    const Shown heading{"name", 4};
    const Shown total{count.text, (int)count.text.size()};
    const std::string timeHeading = "time (" + ZoneName() + ")";
    Columns c{std::max(heading.width, total.width), std::max(19, (int)timeHeading.size())};
    for (const Row& r : rows) c.name = std::max(c.name, r.name.width);

    PrintLine(c, heading, "method", "packed", "original", "ratio", "crc", timeHeading, "level");
    const Shown rule{std::string((size_t)c.name, '-'), c.name};
    auto dashes = [](int n) { return std::string((size_t)n, '-'); };
    PrintLine(c, rule, dashes(6), dashes(10), dashes(10), dashes(6), dashes(4), dashes(c.time),
              dashes(5));
    int64_t packed = 0, original = 0;
    for (const Row& r : rows) {
        const CLzhHeader& m = r.info;
        char crc[8] = "-";
        if (m.hasCrc && !m.isFolder) snprintf(crc, sizeof crc, "%04X", m.crc);
        const std::string method(m.isFolder ? g_folderMethodId : g_methodIds[m.method], 5);
        PrintLine(c, r.name, method, std::to_string(m.packedSize),
                  std::to_string(m.originalSize), Ratio(m.packedSize, m.originalSize), crc,
                  LocalTime(m.time), std::to_string(m.level));
        packed += m.packedSize;
        original += m.originalSize;
    }
    PrintLine(c, rule, dashes(6), dashes(10), dashes(10), dashes(6), dashes(4), dashes(c.time),
              dashes(5));
    PrintLine(c, total, "", std::to_string(packed), std::to_string(original),
              Ratio(packed, original), "", "", "");
}

}  // namespace

int List(Job& job) {
    std::vector<Row> rows;
    for (const CEntry& e : job.catalogue.entries)
        if (e.Readable()) rows.push_back(Row{StoredShown(e), e.header});
    if (!rows.empty()) PrintListing(rows);
    for (const CEntry& e : job.catalogue.entries)
        if (!e.Readable()) ReportNotRead(job, e);
    ReportWalkEnd(job);
    return job.status;
}
