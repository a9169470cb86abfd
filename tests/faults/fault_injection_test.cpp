// Every file call of a real extraction made to fail in turn, or a read or
// write made short: the run must end with the code for that call, close both files,
// delete the member under way, keep every finished member intact with its
// time stamp, and leave the object ready for the next run. Over an earlier
// copy, every file not yet replaced must be left exactly as it was, and no
// temporary file may be left behind whatever call failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

#include "engine/lzh_extractor.h"
#include "tests/support/engine_probe.h"
#include "platform/fault_injection.h"
#include "tests/support/engine_run.h"
#include "tests/support/lh5_encoder.h"
#include "tests/support/lzh_builder.h"
#include "tests/support/open_descriptors.h"
#include "tests/support/pe_builder.h"

using namespace lzhtest;

namespace {

// What a call was doing in the run, as read from a clean run's trace.
enum Role {
    ROLE_OPEN_ARCHIVE,
    ROLE_SCAN_FIRST_READ,
    ROLE_SCAN_LATER_READ,
    ROLE_MAKE_FOLDER,
    ROLE_CREATE_OUTPUT,
    ROLE_HEADER_SEEK,
    ROLE_HEADER_READ,
    ROLE_REGION_SEEK,
    ROLE_STORED_READ,
    ROLE_LH5_READ,
    ROLE_WRITE,
    ROLE_REPLACE,  // the finished member takes its name
    // The look at the destination before the first member: the free space,
    // an exclusive open of every file a member will replace (and a move to
    // its end for its size), and the following headers.
    ROLE_FREE_SPACE,
    ROLE_LOOK_OPEN,
    ROLE_LOOK_SEEK,
    ROLE_LOOK_READ,
};

struct Call {
    Role role;
    int member;    // member whose output is open or being created; -1 none
    int finished;  // members complete before this call
};

struct Fixture {
    std::string dir;
    std::string archive;
    std::vector<Member> members;  // as stored
    std::vector<Bytes> plain;     // their contents
};

// Stored and -lh5- members over several 16 KB buffers, behind 20000 bytes
// of "program" so that the scan needs two reads.
const Fixture& TheFixture() {
    static Fixture f = [] {
        Fixture x;
        x.dir = MakeTempDir();
        x.plain = {RandomBytes(40000, 1), SampleText(50000, 2), Bytes{1, 2, 3}, SampleText(20000, 3)};
        x.members = {Stored("a.bin", x.plain[0]), Packed("b.txt", x.plain[1]),
                     Stored("c.bin", x.plain[2]), Packed("d.dat", x.plain[3])};
        // Times 1000000000, 1100000000, ...: each member's own.
        for (size_t m = 0; m < x.members.size(); ++m)
            x.members[m].time = 1000000000 + 100000000 * (uint32_t)m;
        Bytes file = RandomBytes(20000, 9);
        for (auto& b : file)
            if (b == '-') b = 0;
        Bytes arc = Archive(x.members, 2);
        file.insert(file.end(), arc.begin(), arc.end());
        x.archive = x.dir + "/setup.exe";
        WriteFile(x.archive, file);
        return x;
    }();
    return f;
}

bool IsTemporary(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".tmp") == 0;
}

// Classifies every counted call of a run (CloseHandle is not counted).
// The look at the destination runs from the free-space query to the first
// temporary file; members are opened in archive order; one is finished
// once it has taken its name.
std::vector<Call> Classify(const Fixture& f, const std::vector<FaultRecord>& trace) {
    std::vector<Call> calls;
    int archiveFd = -1, output = -1, opened = 0, finished = 0, scanReads = 0;
    bool looking = false;
    for (const FaultRecord& r : trace) {
        if (r.call == FAULT_CALL_CLOSE) continue;
        Call c{ROLE_WRITE, output, finished};
        switch (r.call) {
        case FAULT_CALL_CREATE:
            if (r.path == f.archive) {
                c.role = ROLE_OPEN_ARCHIVE;
                archiveFd = r.fd;
            } else if (looking && !IsTemporary(r.path)) {
                c.role = ROLE_LOOK_OPEN;
            } else {
                c.role = ROLE_CREATE_OUTPUT;
                c.member = output = opened++;
                looking = false;
            }
            break;
        case FAULT_CALL_MOVE:
            c.role = ROLE_REPLACE;
            output = -1;
            finished += 1;
            break;
        case FAULT_CALL_MKDIR: c.role = ROLE_MAKE_FOLDER; break;
        case FAULT_CALL_FREE_SPACE:
            c.role = ROLE_FREE_SPACE;
            looking = true;
            break;
        case FAULT_CALL_SEEK:
            c.role = looking ? ROLE_LOOK_SEEK : output >= 0 ? ROLE_REGION_SEEK : ROLE_HEADER_SEEK;
            break;
        case FAULT_CALL_WRITE: c.role = ROLE_WRITE; break;
        case FAULT_CALL_READ:
            EXPECT_EQ(r.fd, archiveFd);
            if (looking) c.role = ROLE_LOOK_READ;
            else if (opened == 0) c.role = scanReads++ == 0 ? ROLE_SCAN_FIRST_READ : ROLE_SCAN_LATER_READ;
            else if (output < 0) c.role = ROLE_HEADER_READ;
            else c.role = f.members[output].method == "-lh5-" ? ROLE_LH5_READ : ROLE_STORED_READ;
            break;
        case FAULT_CALL_CLOSE: break;
        }
        calls.push_back(c);
    }
    return calls;
}

// What a fault at a call of that role must lead to. `kept` is the number of
// members that must be complete afterwards; all = every member.
struct Expectation {
    int error;
    bool all;  // success: every member extracted
};

Expectation Expect(Role role, FaultAction action) {
    if (action == FAULT_FAIL) {
        switch (role) {
        case ROLE_OPEN_ARCHIVE: return {EXTRACT_ERR_OPEN_ARCHIVE, false};
        // A failed scan read counts as 0 bytes: the archive is not found.
        case ROLE_SCAN_FIRST_READ:
        case ROLE_SCAN_LATER_READ: return {EXTRACT_ERR_NO_ARCHIVE, false};
        // An intermediate level that fails leaves the last one failing too.
        case ROLE_MAKE_FOLDER: return {EXTRACT_ERR_CREATE_FOLDER, false};
        // A member that cannot take its name is one that cannot be made.
        case ROLE_CREATE_OUTPUT:
        case ROLE_REPLACE: return {EXTRACT_ERR_CREATE_FILE, false};
        // A following header that cannot be reached or read is a failure,
        // never an end of the archive.
        case ROLE_HEADER_SEEK:
        case ROLE_HEADER_READ:
        case ROLE_REGION_SEEK:
        case ROLE_STORED_READ:
        case ROLE_LH5_READ:
        case ROLE_WRITE: return {EXTRACT_ERR_FILE_ACCESS, false};
        // What the look cannot learn it does not judge: the run goes on.
        case ROLE_FREE_SPACE:
        case ROLE_LOOK_SEEK:
        case ROLE_LOOK_READ: return {EXTRACT_OK, true};
        // A file to replace that cannot be opened alone cannot be replaced:
        // refused before the first member.
        case ROLE_LOOK_OPEN: return {EXTRACT_ERR_CREATE_FILE, false};
        }
    }
    const bool zero = action == FAULT_SHORT_ZERO;
    switch (role) {
    case ROLE_SCAN_FIRST_READ: return {EXTRACT_ERR_NO_ARCHIVE, false};
    // Half of the second read still brings in the first header.
    case ROLE_SCAN_LATER_READ: return {zero ? EXTRACT_ERR_NO_ARCHIVE : EXTRACT_OK, !zero};
    // Fewer than 22 header bytes is the end of the archive; 256 bytes hold
    // the whole header.
    case ROLE_HEADER_READ: return {EXTRACT_OK, !zero};
    case ROLE_LH5_READ: return {EXTRACT_ERR_BAD_DATA, false};
    // A stored member reads on after a short count and only stops at a read
    // that brings nothing.
    case ROLE_STORED_READ: return {zero ? EXTRACT_ERR_BAD_DATA : EXTRACT_OK, !zero};
    // A write that stores less than it was given is a failed write.
    case ROLE_WRITE: return {EXTRACT_ERR_FILE_ACCESS, false};
    // A header the look reads short only ends the look early.
    case ROLE_LOOK_READ: return {EXTRACT_OK, true};
    default: ADD_FAILURE() << "no short read for role " << role; return {-1, false};
    }
}

const time_t kEarlierTime = 999999999;

// An earlier installation: every member's file with other contents and an
// older time.
Bytes EarlierContents(int member) { return RandomBytes(700 + member, 40 + (uint32_t)member); }

void PutEarlierCopy(const Fixture& f, const std::string& level) {
    const std::string folder = f.dir + "/" + level + "/sub";
    ASSERT_EQ(mkdir((f.dir + "/" + level).c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (int m = 0; m < (int)f.members.size(); ++m) {
        const std::string path = folder + "/" + f.members[m].name;
        WriteFile(path, EarlierContents(m));
        struct timespec times[2] = {{kEarlierTime, 0}, {kEarlierTime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
}

struct WalkCase {
    const char* name;
    FaultAction action;
    bool overEarlierCopy;
};

class FaultWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FaultWalk, EveryCallOfARealExtraction) {
    const Fixture& f = TheFixture();
    const WalkCase& walk = GetParam();
    CLzhExtractor engine;
    // Fresh: two missing levels, so that both folder creations are walked.
    auto prepare = [&](const std::string& level) {
        if (walk.overEarlierCopy) PutEarlierCopy(f, level);
        return f.dir + "\\" + level + "\\sub";
    };

    FaultArm(-1, FAULT_FAIL);
    ASSERT_EQ(ExtractAll(engine, f.archive, prepare(std::string("clean-") + walk.name)),
              EXTRACT_OK);
    const std::vector<Call> calls = Classify(f, FaultTrace());
    std::map<Role, int> seen;
    for (const Call& c : calls) seen[c.role]++;
    // The fixture reaches every kind of call, the second scan read included;
    // an existing folder needs no folder creation, a fresh one has no file
    // for the look to open.
    ASSERT_EQ(seen.size(), 15u);
    EXPECT_EQ(seen.count(ROLE_MAKE_FOLDER), walk.overEarlierCopy ? 0u : 1u);
    EXPECT_EQ(seen.count(ROLE_LOOK_OPEN), walk.overEarlierCopy ? 1u : 0u);

    const int fdsBefore = OpenDescriptors();
    int walked = 0;
    for (size_t n = 0; n < calls.size(); ++n) {
        const Call& call = calls[n];
        if (walk.action != FAULT_FAIL &&
            (call.role == ROLE_OPEN_ARCHIVE || call.role == ROLE_MAKE_FOLDER ||
             call.role == ROLE_CREATE_OUTPUT || call.role == ROLE_HEADER_SEEK ||
             call.role == ROLE_REGION_SEEK || call.role == ROLE_REPLACE ||
             call.role == ROLE_FREE_SPACE || call.role == ROLE_LOOK_OPEN ||
             call.role == ROLE_LOOK_SEEK))
            continue;
        SCOPED_TRACE("call " + std::to_string(n) + " role " + std::to_string(call.role));
        const Expectation e = Expect(call.role, walk.action);
        const std::string level = walk.name + std::to_string(n);
        const std::string out = f.dir + "/" + level + "/sub";
        const std::string folder = prepare(level);

        FaultArm((long)n, walk.action);
        const int result = ExtractAll(engine, f.archive, folder);
        FaultDisarm();
        ASSERT_TRUE(FaultFired());
        EXPECT_EQ(result, e.error);
        EXPECT_TRUE(CLzhExtractorProbe(engine).FilesClosed());
        EXPECT_EQ(OpenDescriptors(), fdsBefore);

        // A short header read (nothing delivered) ends the archive there.
        const int kept = e.all ? (int)f.members.size() : call.finished;
        std::vector<std::string> expected;
        for (int m = 0; m < (int)f.members.size(); ++m) {
            const std::string path = out + "/" + f.members[m].name;
            struct stat st;
            if (m < kept) {
                EXPECT_EQ(ReadFile(path), f.plain[m]) << f.members[m].name;
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mtime, (time_t)f.members[m].time);
            } else if (walk.overEarlierCopy) {
                EXPECT_EQ(ReadFile(path), EarlierContents(m)) << f.members[m].name;
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mtime, kEarlierTime);
            }
            if (m < kept || walk.overEarlierCopy) expected.push_back(f.members[m].name);
        }
        // Nothing else: no temporary file is left, whatever call failed.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListFolder(out), expected);

        // The object runs again, untouched by the failure.
        const std::string again = f.dir + "/" + level + "-again";
        ASSERT_EQ(ExtractAll(engine, f.archive, again), EXTRACT_OK);
        for (size_t m = 0; m < f.members.size(); ++m)
            EXPECT_EQ(ReadFile(again + "/" + f.members[m].name), f.plain[m]);
        walked += 1;
    }
    EXPECT_GT(walked, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultWalk,
    ::testing::Values(WalkCase{"fail", FAULT_FAIL, false}, WalkCase{"half", FAULT_SHORT_HALF, false},
                      WalkCase{"zero", FAULT_SHORT_ZERO, false},
                      WalkCase{"fail_over_earlier_copy", FAULT_FAIL, true},
                      WalkCase{"half_over_earlier_copy", FAULT_SHORT_HALF, true},
                      WalkCase{"zero_over_earlier_copy", FAULT_SHORT_ZERO, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An installer's run, every call before its folder is made made to fail
// in turn, or a read made short: the scan, the record's lookup, the check
// of the archive. Whatever fails, nothing exists at the destination, both
// files are closed, and a run that succeeds has every member intact.
TEST(VerifiedRunFaults, NothingIsWrittenUnlessTheArchivePasses) {
    const Fixture& f = TheFixture();
    Bytes program = RandomBytes(20000, 8);
    for (auto& b : program)
        if (b == '-') b = 0;
    const std::string installer = f.dir + "/installer.exe";
    WriteFile(installer, BuildPe(PeImage(program, Archive(f.members, 2))));
    CLzhExtractor engine;

    auto verified = [&](const std::string& folder) {
        if (!engine.BeginVerified(installer.c_str(), folder.c_str(), nullptr)) return engine.m_error;
        return StepToEnd(engine);
    };
    FaultArm(-1, FAULT_FAIL);
    ASSERT_EQ(verified(f.dir + "\\verified-clean"), EXTRACT_OK);
    size_t before = 0;  // calls before the first folder is made
    for (const FaultRecord& r : FaultTrace()) {
        if (r.call == FAULT_CALL_MKDIR) break;
        if (r.call != FAULT_CALL_CLOSE) ++before;
    }
    ASSERT_GT(before, 20u);  // the scan, the record's lookup, the check's reads

    int failed = 0;
    for (FaultAction action : {FAULT_FAIL, FAULT_SHORT_HALF, FAULT_SHORT_ZERO}) {
        for (size_t n = 0; n < before; ++n) {
            SCOPED_TRACE("action " + std::to_string(action) + " call " + std::to_string(n));
            const std::string level = "verified-" + std::to_string(action) + "-" + std::to_string(n);
            FaultArm((long)n, action);
            const int result = verified(f.dir + "\\" + level);
            FaultDisarm();
            if (!FaultFired()) continue;  // a short read of a call that is no read
            EXPECT_TRUE(CLzhExtractorProbe(engine).FilesClosed());
            if (result == EXTRACT_OK) {
                for (size_t m = 0; m < f.members.size(); ++m)
                    EXPECT_EQ(ReadFile(f.dir + "/" + level + "/" + f.members[m].name), f.plain[m]);
                continue;
            }
            ++failed;
            EXPECT_TRUE(result == EXTRACT_ERR_OPEN_ARCHIVE || result == EXTRACT_ERR_NO_ARCHIVE ||
                        result == EXTRACT_ERR_FILE_ACCESS || result == EXTRACT_ERR_PAYLOAD)
                << result;
            struct stat st;
            EXPECT_NE(stat((f.dir + "/" + level).c_str(), &st), 0);
        }
    }
    EXPECT_GT(failed, 20);
}

// A folder where no file can be made fails the run at its first temporary
// file, before anything the look at the destination foresees: with too
// little room as well, the message is still the one for a file that
// cannot be made, as the run would meet them. Either way nothing is left.
TEST(DestinationFaults, AFolderThatCannotBeWrittenComesFirst) {
    const Fixture& f = TheFixture();
    CLzhExtractor engine;
    const std::string folder = f.dir + "/unwritable";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    SetFreeSpaceAnswer(0);
    FaultArm(-1, FAULT_FAIL);
    EXPECT_EQ(ExtractAll(engine, f.archive, folder), EXTRACT_ERR_FILE_ACCESS);
    long temporary = -1, n = 0;
    for (const FaultRecord& r : FaultTrace()) {
        if (r.call == FAULT_CALL_CLOSE) continue;
        if (r.call == FAULT_CALL_CREATE && IsTemporary(r.path)) temporary = n;
        ++n;
    }
    ASSERT_GE(temporary, 0);
    FaultArm(temporary, FAULT_FAIL);
    EXPECT_EQ(ExtractAll(engine, f.archive, folder), EXTRACT_ERR_CREATE_FILE);
    FaultDisarm();
    SetFreeSpaceAnswer(-1);
    EXPECT_TRUE(FaultFired());
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{});
}

}  // namespace
