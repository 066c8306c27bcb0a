// setrix.dll under the floating-point environments its hosts run in: exceptions unmasked
// (0x1332, as programs of some Windows development tools run), round toward zero, another
// precision, and the SSE unit's unmasked or flushing forms. The main road of each export
// family answers as under the toolchain's default environment, loaded, called and unloaded
// in the host's environment, and leaves that environment as it found it, with no exception
// flag set. Garbage numbers in a product file give the export's failure or a defined text,
// never a trap: those run in a host process of their own, which a trap would end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "standins/host/FloatingPointEnvironment.h"
#include "tests/oracle/oci/OciFixtures.h"
#include "tests/setup/ProductFiles.h"
#include "tests/setup/SetrixLibrary.h"
#include "tests/standins/btrieve/BtrieveTestClient.h"

namespace {

using host::FloatingPointEnvironment;
using host::FloatingPointState;
using oracle::testing::OracleRegistryTest;
using oracle::testing::ProgramFolder;

const char* const kServer = "SETRIX_TEST";
const char* const kUser = "STX_FLOATING";
const char* const kPassword = "POINT";
const char* const kJournalTable = "STX_FLOATING_JOURNAL";

struct HostEnvironment {
    const char* name;
    FloatingPointEnvironment environment;
};

// The x87 control word's exception masks, rounding (bits 10-11) and precision (bits 8-9);
// MXCSR's masks (bits 7-12), rounding (bits 13-14), flush to zero and denormals as zero.
const HostEnvironment kHostEnvironments[] = {
    {"X87InvalidZeroDivideOverflowUnmasked", {0x1332, 0x1F80}},
    {"X87RoundTowardZero", {0x0F7F, 0x1F80}},
    {"X87DoublePrecisionRoundingDown", {0x067F, 0x1F80}},
    {"SseInvalidZeroDivideOverflowUnmasked", {0x037F, 0x1900}},
    {"SseRoundTowardZeroFlushingDenormals", {0x037F, 0xFFC0}},
};

void PrintTo(const HostEnvironment& host, std::ostream* out) { *out << host.name; }

using TextOf1 = const char*(const char*);
using TextOf2 = const char*(const char*, int);
using TextOf4 = const char*(const char*, const char*, const char*, const char*);
using IntOf1 = int(const char*);
using IntOf3 = int(const char*, int, const char*);
using IntOf4 = int(const char*, const char*, const char*, const char*);
using IntOf5 = int(const char*, const char*, const char*, const char*, const char*);

// The bytes of a double as text, to compare what a write stored.
std::string Hex(const uint8_t* bytes, size_t size) {
    std::string text;
    char digits[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

// The product's data files with the first record's field of a table holding the given
// bytes (a number no text of the fixture tool writes, such as a signalling NaN).
void WriteProductFilesWithField(const std::string& directory, const std::string& table, size_t field,
                                const std::vector<uint8_t>& bytes) {
    std::vector<wbtrv::FixtureTable> tables = wbtrv::ParseFixtureDescription(productfiles::Description());
    for (wbtrv::FixtureTable& t : tables)
        if (t.name == table) std::memcpy(t.rows.at(0).data() + t.fields.at(field).offset, bytes.data(), bytes.size());
    wbtrv::FixtureWriter writer(directory);
    for (const wbtrv::FixtureTable& t : tables) writer.WriteTable(t);
}

std::vector<uint8_t> BytesOf(double value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::vector<uint8_t> BytesOf(uint64_t bits) {
    std::vector<uint8_t> bytes(sizeof bits);
    std::memcpy(bytes.data(), &bits, sizeof bits);
    return bytes;
}

// The text with its decimal point as the user's locale writes it, as the library writes and reads numbers.
std::string InUsersLocale(std::string text) {
    char separator[4] = ".";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator);
    const size_t point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, separator);
    return text;
}

// ECFIL154: its third field, a float the settings upgrade reads as a number of days.
constexpr const char* kStorageTable = "ECFIL154";
constexpr size_t kStorageDays = 2;

// The files of the test's own that the calls work on.
struct CallFiles {
    std::string dataDir;
    std::string journalDir;
    std::string checkFile;
    std::string versionList;
};

std::string Query(const SetrixLibrary& dll, const std::string& sql) {
    return dll.Fn<TextOf4>("GetSQLResult")(kUser, kPassword, kServer, sql.c_str());
}

// The stored bytes of the storage days field.
std::string StoredStorageDays(const CallFiles& files) {
    btrtest::BtrFile file;
    if (file.Open(files.dataDir + "ECFIL154.DAT") != 0) return "<no file>";
    file.Get(btrieve::OpStepFirst, 0);
    file.Close();
    return Hex(file.lastRecord.data() + 16, 8);
}

// The main road of an export family.
struct ExportCall {
    const char* family;
    // The export's answers, with the library loaded for the call alone.
    std::function<std::string(const SetrixLibrary&, const CallFiles&)> answer;
    // What the call stored, read back afterwards in the test's own environment.
    std::function<std::string(const SetrixLibrary&, const CallFiles&)> stored =
        [](const SetrixLibrary&, const CallFiles&) { return std::string(); };
};
void PrintTo(const ExportCall& call, std::ostream* out) { *out << call.family; }

const ExportCall kMainRoad[] = {
    {"BtrieveFieldsRead",
     [](const SetrixLibrary& dll, const CallFiles& files) {
         // Each text copied before the next call overwrites the library's result.
         std::string answer;
         for (const auto& [file, position] :
              {std::pair{"ECFIL154.DAT", int{kStorageDays}}, {"ECFIL003.DAT", 2}, {"TRFIL023.DAT", 8}})
             answer += std::string(dll.Fn<TextOf2>("ReadBTI")((files.dataDir + file).c_str(), position)) + "|";
         return answer;
     }},
    {"BtrieveFieldWritten",
     [](const SetrixLibrary& dll, const CallFiles& files) {
         return std::to_string(dll.Fn<IntOf3>("WriteBTI")((files.dataDir + "ECFIL154.DAT").c_str(), kStorageDays,
                                                          InUsersLocale("0.1").c_str()));
     },
     [](const SetrixLibrary&, const CallFiles& files) { return StoredStorageDays(files); }},
    {"BtrieveUpgrades",
     [](const SetrixLibrary& dll, const CallFiles& files) {
         return std::to_string(dll.Fn<IntOf1>("UpdateFixedPrice")(files.dataDir.c_str())) + "|" +
                std::to_string(dll.Fn<IntOf1>("SetLSK")(files.dataDir.c_str()));
     }},
    {"BtrieveConfigurationToIni",
     [](const SetrixLibrary& dll, const CallFiles& files) {
         return std::to_string(dll.Fn<IntOf1>("GetOrvelBtrieveConfig")(files.dataDir.c_str()));
     },
     [](const SetrixLibrary&, const CallFiles& files) { return ReadFileBytes(files.dataDir + "orvel_data.ini"); }},
    {"OracleNumbersAndDates",
     [](const SetrixLibrary& dll, const CallFiles&) {
         std::string answer;
         for (const char* sql :
              {"SELECT 2.7 FROM DUAL", "SELECT 1/3 FROM DUAL", "SELECT -123456789.125 FROM DUAL",
               "SELECT 4276001234567891 FROM DUAL", "SELECT 1.7976931348623157E125 FROM DUAL",
               "SELECT TO_DATE('2001-02-03 04:05:06', 'YYYY-MM-DD HH24:MI:SS') FROM DUAL",
               "SELECT TO_DATE('1899-12-29 23:59:59', 'YYYY-MM-DD HH24:MI:SS') FROM DUAL"})
             answer += Query(dll, sql) + "|";
         return answer;
     }},
    {"JournalToOracle",
     [](const SetrixLibrary& dll, const CallFiles& files) {
         dll.Fn<IntOf4>("ExecSQL")(kUser, kPassword, kServer, ("DROP TABLE " + std::string(kJournalTable)).c_str());
         return std::to_string(
             dll.Fn<IntOf5>("MoveJourSh2Oracle")(files.journalDir.c_str(), kJournalTable, kUser, kPassword, kServer));
     },
     [](const SetrixLibrary& dll, const CallFiles&) {
         const std::string rows = "SELECT COUNT(*) FROM " + std::string(kJournalTable) + " WHERE ";
         return Query(dll, rows + "DATE_TIME = TO_DATE('2001-01-01 00:00:00', 'YYYY-MM-DD HH24:MI:SS') "
                                  "AND CARD_NUMBER = 4276001234567891") +
                "|" +
                Query(dll, rows + "DATE_TIME = TO_DATE('2001-01-02 11:59:59', 'YYYY-MM-DD HH24:MI:SS') "
                                  "AND CARD_NUMBER = 9999999999999998");
     }},
    {"VersionsAndChecksums",
     [](const SetrixLibrary& dll, const CallFiles& files) {
         const std::string version = dll.Fn<const char*(const char*, const char*)>("GetOrvelVersion")(
             files.checkFile.c_str(), files.versionList.c_str());
         return version + "|" + dll.Fn<TextOf1>("CalcFileMD5")(files.checkFile.c_str());
     }},
    {"OracleClientConfigurationAndLists",
     [](const SetrixLibrary& dll, const CallFiles&) {
         const std::string path = dll.Fn<const char*()>("GetTNSNamesPath")();
         return path + "|" + dll.Fn<TextOf2>("GetEntry")("b\r\na", 2);
     }},
};

// Each export family under each host environment is a case of its own: each call loads the
// library three times and writes the product's files twice.
class FloatingPointOfTheHost : public OracleRegistryTest,
                               public testing::WithParamInterface<std::tuple<HostEnvironment, ExportCall>> {
protected:
    void SetUp() override {
        OracleRegistryTest::SetUp();
        REQUIRE_STANDIN_SERVER();
        PutOracleValue("", "OCIDLL", ProgramFolder() + "\\oci.dll");
        SetrixLibrary dll;
        dll.Fn<IntOf4>("ExecSQL")("SYSTEM", "MANAGER", kServer,
                                  ("CREATE USER " + std::string(kUser) + " IDENTIFIED BY " + kPassword).c_str());
        CreateDirectoryA(files.dataDir.c_str(), nullptr);
        WriteFileBytes(files.checkFile, "123456789");
        WriteFileBytes(files.versionList, "CBF43926 - 5.11.0.0\r\n");
    }
    void TearDown() override {
        RemoveTree(root);
        OracleRegistryTest::TearDown();
    }

    // The product's files written anew, the storage days 2.7 and JOUR.SH two records of
    // 16-digit card numbers, so that each call starts from the same files.
    void WriteDataFiles() const {
        DeleteFileA((files.dataDir + "orvel_data.ini").c_str());
        WriteProductFilesWithField(files.dataDir, kStorageTable, kStorageDays, BytesOf(2.7));
        productfiles::Write(files.journalDir,
                            productfiles::WithRows(productfiles::Description(),
                                                   {{"JOUR.SH", "row 730486 0 4276001234567891 501 \"first\" 7\n"
                                                                "row 730487 43199 9999999999999998 502 \"second\" 8\n"}}));
    }

    std::string root = TempDirectory();
    CallFiles files{root + "Data\\", TempDirectory(root), root + "dexal.ctl", root + "versions.lst"};
};

// "X87RoundTowardZero_JournalToOracle".
std::string EnvironmentAndFamilyName(const testing::TestParamInfo<std::tuple<HostEnvironment, ExportCall>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).family;
}

INSTANTIATE_TEST_SUITE_P(HostEnvironments, FloatingPointOfTheHost,
                         testing::Combine(testing::ValuesIn(kHostEnvironments), testing::ValuesIn(kMainRoad)),
                         EnvironmentAndFamilyName);

TEST_P(FloatingPointOfTheHost, MainRoadAnswersAsUnderTheDefaultAndLeavesTheHostsEnvironment) {
    const FloatingPointEnvironment hosts = std::get<0>(GetParam()).environment;
    const ExportCall& call = std::get<1>(GetParam());
    // The environment as the units hold it (the x87 control word's reserved bit 6 reads 1).
    const FloatingPointState expected = host::StateAfter(hosts, [] {});
    WriteDataFiles();
    std::string byDefault;
    {
        SetrixLibrary dll;
        byDefault = call.answer(dll, files);
        byDefault += "|" + call.stored(dll, files);
    }
    WriteDataFiles();
    std::string underHosts;
    const FloatingPointState left = host::StateAfter(hosts, [&] {
        SetrixLibrary dll;
        underHosts = call.answer(dll, files);
    });
    {
        SetrixLibrary dll;
        underHosts += "|" + call.stored(dll, files);
    }
    EXPECT_EQ(underHosts, byDefault);
    EXPECT_EQ(left, expected) << left.Text();
}

// A number that no file of the product should hold, in the storage days of ECFIL154: read as
// text (ReadBTI) and as a whole number of days (UpdateFixedPrice, which fails on one that is
// none, once it has set the fixed-price flag).
struct GarbageNumber {
    const char* name;
    uint64_t bits;
    const char* text;
    const char* upgrade;
};

const GarbageNumber kGarbageNumbers[] = {
    {"QuietNaN", 0x7FF8000000000000, "NAN", "0\n"},
    {"NegativeQuietNaN", 0xFFF8000000000000, "NAN", "0\n"},
    // Loading it into the x87 unit alone raises the invalid-operation exception.
    {"SignallingNaN", 0x7FF0000000000001, "NAN", "0\n"},
    {"Infinity", 0x7FF0000000000000, "INF", "0\n"},
    {"NegativeInfinity", 0xFFF0000000000000, "-INF", "0\n"},
    {"TenToThe300", 0x7E37E43C8800759C, "1E300", "0\n"},
    {"MinusTenToThe300", 0xFE37E43C8800759C, "-1E300", "0\n"},
    {"TwoToThe31", 0x41E0000000000000, "2147483648", "0\n"},
    // The smallest denormal: no whole day, so the upgrade sets its seven.
    {"SmallestDenormal", 0x0000000000000001, "4.94065645841247E-324", "1\n"},
};

std::string GarbageName(const testing::TestParamInfo<GarbageNumber>& info) { return info.param.name; }

class FloatingPointGarbageInProductFiles : public testing::TestWithParam<GarbageNumber> {
protected:
    void TearDown() override { RemoveTree(dataDir); }

    std::string dataDir = TempDirectory();
};

INSTANTIATE_TEST_SUITE_P(ProductFiles, FloatingPointGarbageInProductFiles, testing::ValuesIn(kGarbageNumbers),
                         GarbageName);

TEST_P(FloatingPointGarbageInProductFiles, GiveTheExportsFailureOrADefinedTextNeverATrap) {
    WriteProductFilesWithField(dataDir, kStorageTable, kStorageDays, BytesOf(GetParam().bits));
    const struct {
        std::vector<std::string> call;
        std::string output;
    } calls[] = {
        {{"ReadBTI", dataDir + "ECFIL154.DAT", std::to_string(kStorageDays)}, InUsersLocale(GetParam().text)},
        {{"UpdateFixedPrice", dataDir}, GetParam().upgrade},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.call[0]);
        // Both units with the invalid-operation, zero-divide and overflow exceptions unmasked.
        std::vector<std::string> arguments = {"--x87", "0x1332", "--mxcsr", "0x1900"};
        arguments.insert(arguments.end(), c.call.begin(), c.call.end());
        HostProcess host(arguments);
        EXPECT_EQ(host.Output(), c.output);
        // A trap ends the host with the exception's code (C0000090: invalid operation); 3 is
        // an environment the library left changed.
        EXPECT_EQ(host.ExitCode(), 0u) << std::hex << host.ExitCode();
    }
}

}  // namespace
