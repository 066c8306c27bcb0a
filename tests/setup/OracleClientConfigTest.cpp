// The Oracle client configuration: the home in use, the tnsnames.ora path and its aliases.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "SetrixLibrary.h"
#include "platform/Registry.h"
#include "tests/support/EnvironmentValue.h"

using platform::TRegistry;

namespace {

using TextOf0 = const char*();
using TextOf1 = const char*(const char*);

// Clean removes this key with all its subkeys, so each case starts from no Oracle configuration at
// all; paths begin with a backslash, as every key path in these tests does.
const char* const kOracle = "\\SOFTWARE\\ORACLE";

// Every key the library reads for the Oracle client lies under HKEY_LOCAL_MACHINE, so each helper
// works through this root.
class Hklm : public TRegistry {
public:
    Hklm() { SetRootKey(HKEY_LOCAL_MACHINE); }
};

// The key is created when missing; a failed ASSERT here returns only from this helper, not from
// the calling test.
void PutString(const std::string& key, const char* name, const std::string& value) {
    Hklm reg;
    ASSERT_TRUE(reg.EnterKey(key, true));
    reg.PutString(name, value);
}

// 32,768 bytes holds the longest value the system allows; an unset or empty variable gives length
// 0 and so an empty string.
std::string Environment(const char* name) {
    char value[32768] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length ? std::string(value, length) : std::string();
}

// Three installed homes, numbered out of name order; each home's own TNS_ADMIN tells which
// home was chosen.
class OracleHomes : public ::testing::Test {
protected:
    // Clean runs first because cases that call SetUp again must not find the previous case's
    // changes. HOME0 is OraHomeB, HOME1 OraHomeC and HOME2 OraHomeA, so the last by name,
    // OraHomeC, sits in the middle slot and cannot be chosen by key order.
    void SetUp() override {
        Clean();
        PutString(std::string(kOracle) + "\\ALL_HOMES", "HOME_COUNTER", "3");
        AddHome(0, "OraHomeB", "B");
        AddHome(1, "OraHomeC", "C");
        AddHome(2, "OraHomeA", "A");
        PutString(kOracle, "TNS_ADMIN", root + "common");
    }
    void TearDown() override {
        Clean();
        RemoveTree(root);
    }
    static void Clean() {
        Hklm reg;
        reg.RemoveKey(kOracle);
    }
    // Each home's TNS_ADMIN names its own folder tnsB, tnsC or tnsA; none of these folders is
    // created, since the tests compare only the path returned.
    void AddHome(int number, const std::string& name, const std::string& letter) {
        const std::string key = std::string(kOracle) + "\\HOME" + std::to_string(number);
        PutString(key, "ORACLE_HOME_NAME", name);
        PutString(key, "ORACLE_HOME", Home(letter));
        PutString(key, "TNS_ADMIN", root + "tns" + letter);
    }
    std::string Home(const std::string& letter) const { return root + "ora" + letter; }
    std::string TnsOf(const std::string& letter) const { return root + "tns" + letter + "\\tnsnames.ora"; }

    std::string root = TempDirectory();
    // An empty TNS_ADMIN keeps the process environment from winning over the registry values under
    // test.
    const testsupport::EnvironmentValue noTnsAdmin{"TNS_ADMIN", ""};
};

}  // namespace

TEST_F(OracleHomes, TheHomeWhoseBinComesFirstInPathWinsElseTheLastByName) {
    const std::string systemPath = Environment("PATH");
    struct Case {
        const char* what;
        std::string path;
        std::string expected;
    };
    // "A only" puts A's folder last in PATH and spells it with a lower-case "a", so the match
    // ignores case and position; "none in PATH" falls back to OraHomeC, last after OraHomeA and
    // OraHomeB.
    const std::vector<Case> cases = {
        {"C before A", Home("C") + "\\bin;" + Home("A") + "\\BIN;" + systemPath, TnsOf("C")},
        {"A only", systemPath + ";" + Home("a") + "\\bin", TnsOf("A")},
        {"none in PATH", systemPath, TnsOf("C")},
    };
    // A new library is loaded per case because the chosen home is kept for the library's life.
    for (const Case& c : cases) {
        const testsupport::EnvironmentValue path("PATH", c.path);
        SetrixLibrary dll;
        EXPECT_EQ(dll.Fn<TextOf0>("GetTNSNamesPath")(), c.expected) << c.what;
    }
}

TEST_F(OracleHomes, WithoutUsableHomesTheOracleKeyItselfIsUsed) {
    const std::string common = root + "common\\tnsnames.ora";
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"no counter", [] { Hklm reg; reg.RemoveKey(std::string(kOracle) + "\\ALL_HOMES"); }},
        {"counter not a number", [] { PutString(std::string(kOracle) + "\\ALL_HOMES", "HOME_COUNTER", "3x"); }},
        {"chosen home without ORACLE_HOME",
         [] {
             Hklm reg;
             // HOME1 is OraHomeC, the home chosen when no home's bin is in PATH.
             ASSERT_TRUE(reg.EnterKey(std::string(kOracle) + "\\HOME1", false));
             reg.RemoveValue("ORACLE_HOME");
         }},
    };
    for (const Case& c : cases) {
        // SetUp rebuilds the three homes, so each change starts from the full configuration rather
        // than from the last case's.
        SetUp();
        c.change();
        SetrixLibrary dll;
        EXPECT_EQ(dll.Fn<TextOf0>("GetTNSNamesPath")(), common) << c.what;
    }
}

// The changes accumulate: each case removes the source the previous case found, so the result
// shows the next source in order.
TEST_F(OracleHomes, TnsNamesPathFollowsItsSourcesInOrder) {
    const std::string homeKey = std::string(kOracle) + "\\HOME1";  // OraHomeC, last by name
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"home's TNS_ADMIN", [] {}, TnsOf("C")},
        {"Oracle key's TNS_ADMIN",
         [&] {
             Hklm reg;
             ASSERT_TRUE(reg.EnterKey(homeKey, false));
             reg.RemoveValue("TNS_ADMIN");
         },
         root + "common\\tnsnames.ora"},
        {"NET80",
         [&] {
             Hklm reg;
             ASSERT_TRUE(reg.EnterKey(kOracle, false));
             reg.RemoveValue("TNS_ADMIN");
             reg.CloseKey();
             // NET80 ends in a backslash, and the expected path appends "Admin\\tnsnames.ora" to
             // it directly.
             PutString(homeKey, "NET80", root + "net80\\");
         },
         root + "net80\\Admin\\tnsnames.ora"},
        {"ORACLE_HOME",
         [&] {
             Hklm reg;
             ASSERT_TRUE(reg.EnterKey(homeKey, false));
             reg.RemoveValue("NET80");
         },
         Home("C") + "\\Network\\Admin\\tnsnames.ora"},
    };
    for (const Case& c : cases) {
        c.change();
        SetrixLibrary dll;
        EXPECT_EQ(dll.Fn<TextOf0>("GetTNSNamesPath")(), c.expected) << c.what;
    }
    // Registry values of 1,024 characters or more read as missing.
    PutString(homeKey, "TNS_ADMIN", std::string(1024, 'x'));
    {
        // The Oracle key's TNS_ADMIN and NET80 were removed by the cases above, so with the home's
        // 1,024-character TNS_ADMIN read as missing the path comes from ORACLE_HOME.
        SetrixLibrary dll;
        EXPECT_EQ(dll.Fn<TextOf0>("GetTNSNamesPath")(), Home("C") + "\\Network\\Admin\\tnsnames.ora");
    }
    // The environment wins over every registry value, however long it is.
    const std::string longDir = root + std::string(1500, 'e');
    // root + "env\\" gets "tnsnames.ora" appended as it stands; longDir, 1,500 characters past
    // root and with no trailing backslash, gets one added.
    for (const std::string& env : {root + "env\\", longDir}) {
        const testsupport::EnvironmentValue tnsAdmin("TNS_ADMIN", env);
        SetrixLibrary dll;
        EXPECT_EQ(dll.Fn<TextOf0>("GetTNSNamesPath")(),
                  env + (env.back() == '\\' ? "" : "\\") + "tnsnames.ora");
    }
}

// "orahomeb" matches OraHomeB despite its case and beats C's bin at the front of PATH; an unknown
// home name falls back to the PATH choice.
TEST_F(OracleHomes, TheHostsOracleHomeParameterWinsOverPath) {
    const testsupport::EnvironmentValue path("PATH", Home("C") + "\\bin;" + Environment("PATH"));
    EXPECT_EQ(HostProcess({"oraclehome=orahomeb", "GetTNSNamesPath"}).Output(), TnsOf("B"));
    EXPECT_EQ(HostProcess({"ORACLEHOME=NoSuchHome", "GetTNSNamesPath"}).Output(), TnsOf("C"));
    EXPECT_EQ(HostProcess({"GetTNSNamesPath"}).Output(), TnsOf("C"));
}

TEST_F(OracleHomes, TheChosenHomeIsKeptForTheLibrarysLife) {
    SetrixLibrary dll;
    auto tnsPath = dll.Fn<TextOf0>("GetTNSNamesPath");
    auto aliases = dll.Fn<TextOf1>("GetOracleAliasList");
    {
        const testsupport::EnvironmentValue path("PATH", Home("A") + "\\bin;" + Environment("PATH"));
        EXPECT_EQ(tnsPath(), TnsOf("A"));
    }
    // An empty argument makes the path be found again, from the home chosen before.
    const testsupport::EnvironmentValue path("PATH", Home("B") + "\\bin;" + Environment("PATH"));
    // No tnsnames.ora exists in these folders, so the list is empty and reads as a lone CRLF.
    EXPECT_STREQ(aliases(""), "\r\n");
    EXPECT_EQ(tnsPath(), TnsOf("A"));
}

namespace {

// dll is declared before aliasList and tnsPath, and members are built in declaration order, so the
// library is loaded before its functions are looked up.
class TnsNames : public ::testing::Test {
protected:
    void TearDown() override { RemoveTree(dir); }

    // The returned text is copied into a std::string at once, before any later call to the
    // library.
    std::string Aliases(const std::string& path) { return aliasList(path.c_str()); }

    SetrixLibrary dll;
    SetrixLibrary::Stdcall<TextOf1>::Type aliasList = dll.Fn<TextOf1>("GetOracleAliasList");
    SetrixLibrary::Stdcall<TextOf0>::Type tnsPath = dll.Fn<TextOf0>("GetTNSNamesPath");
    std::string dir = TempDirectory();
    const testsupport::EnvironmentValue noTnsAdmin{"TNS_ADMIN", ""};
};

// Entries over several lines, comments, nested parentheses, includes on the same and on the
// next line, and an include that leads back to the first file.
void WriteFixture(const std::string& dir, const std::string& domain) {
    WriteFileBytes(dir + "sqlnet.ora", "# client settings\r\nSQLNET.AUTHENTICATION_SERVICES = (NTS)\r\n"
                                       " Names.Default_Domain = " + domain + "\r\n");
    // The commented line, the inner HOST and SERVICE_NAME words and the lower-case duplicate
    // "sales" must yield no new names; the last two IFILE lines put the included path on the same
    // line and on the next.
    WriteFileBytes(dir + "tnsnames.ora",
                   "# COMMENTED = (DESCRIPTION = (ADDRESS = (HOST = x)))\r\n"
                   "SALES, SALES_ALT =\r\n"
                   "  (DESCRIPTION =\r\n"
                   "    (ADDRESS_LIST =\r\n"
                   "      (ADDRESS = (PROTOCOL = TCP)(HOST = INNER)(PORT = 1521))\r\n"
                   "    )\r\n"
                   "    (CONNECT_DATA = (SERVICE_NAME = INNER_SERVICE))\r\n"
                   "  )\r\n"
                   "\r\n"
                   "HR.WORLD = (DESCRIPTION = (ADDRESS = (HOST = h)))\r\n"
                   "  MIXED = (DESCRIPTION = (A = 1)) # not a comment\r\n"
                   "OLD.WORLD, NEW.WORLD = (DESCRIPTION = (A = 2))\r\n"
                   "sales = (DESCRIPTION = (A = 3))\r\n"
                   "IFILE = " + dir + "extra.ora\r\n"
                   "IFILE =\r\n"
                   "   " + dir + "nested\\second.ora\r\n");
    WriteFileBytes(dir + "extra.ora", "EXTRA = (DESCRIPTION = (A = 4))\n");
    CreateDirectoryA((dir + "nested").c_str(), nullptr);
    // The include leads back to tnsnames.ora, so the reader must stop on a file it has already
    // read.
    WriteFileBytes(dir + "nested\\second.ora", "SECOND=(DESCRIPTION=(A=5))\nifile=" + dir + "tnsnames.ora\n");
}

}  // namespace

TEST_F(TnsNames, AliasesOfTheFileAndItsIncludesSortedWithoutDuplicates) {
    WriteFixture(dir, "example.com");
    EXPECT_EQ(Aliases(dir + "tnsnames.ora"),
              "EXTRA\r\nHR.WORLD\r\nMIXED\r\nNEW.WORLD\r\nOLD.WORLD\r\nSALES\r\nSALES_ALT\r\nSECOND\r\n");
    // After a list is built, GetTNSNamesPath returns the path that was passed in.
    EXPECT_EQ(tnsPath(), dir + "tnsnames.ora");
}

TEST_F(TnsNames, TheWorldDomainIsLeftOffTheLastName) {
    WriteFixture(dir, "world");
    // OLD.WORLD and NEW.WORLD name one entry, and only the last of its names, NEW.WORLD, loses the
    // world domain; HR.WORLD is the only name of its entry and becomes HR.
    EXPECT_EQ(Aliases(dir + "tnsnames.ora"),
              "EXTRA\r\nHR\r\nMIXED\r\nNEW\r\nOLD.WORLD\r\nSALES\r\nSALES_ALT\r\nSECOND\r\n");
}

TEST_F(TnsNames, TheReturnedPathCanBePassedBack) {
    WriteFixture(dir, "example.com");
    Aliases(dir + "tnsnames.ora");
    // The pointer the library returned is passed straight back as the argument.
    const char* cached = tnsPath();
    // Seven characters cover "EXTRA" and its CRLF, the first name in the sorted list.
    EXPECT_EQ(std::string(aliasList(cached)).substr(0, 7), "EXTRA\r\n");
    EXPECT_EQ(tnsPath(), dir + "tnsnames.ora");
}

TEST_F(TnsNames, BadInputGivesAnEmptyOrPartialList) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // An unclosed parenthesis swallows LOST into FIRST's entry; after a stray ")" the names resume
    // with NEXT, while INSIDE stays inside its entry; the quoted name keeps its blank and loses
    // its quotes.
    const std::vector<Case> cases = {
        {"empty file", "", "\r\n"},
        {"unclosed parenthesis", "FIRST = (DESCRIPTION = (A = 1)\r\nLOST = (x)\r\n", "FIRST\r\n"},
        {"stray closing parenthesis", "FIRST = (x))\r\nNEXT = (DESCRIPTION = (INSIDE = 1))\r\n",
         "FIRST\r\nNEXT\r\n"},
        {"include of a missing file", "IFILE = " + dir + "missing.ora\r\nKEPT = (x)\r\n", "KEPT\r\n"},
        {"include of itself", "IFILE = " + dir + "bad.ora\r\nKEPT = (x)\r\n", "KEPT\r\n"},
        {"control characters and blanks", "\x01\x02 \t\r\n  , = (x)\r\n\"A B\" = (y)\r\n", "A B\r\n"},
    };
    for (const Case& c : cases) {
        // One file is rewritten for every case, so the self-include case reads the case's own
        // text.
        WriteFileBytes(dir + "bad.ora", c.text);
        EXPECT_EQ(Aliases(dir + "bad.ora"), c.expected) << c.what;
    }
    EXPECT_EQ(Aliases(dir + "missing.ora"), "\r\n");
    // A folder name of 400 characters is longer than any one name the file system allows, so no
    // file can be found there.
    EXPECT_EQ(Aliases(dir + std::string(400, 'x') + "\\tnsnames.ora"), "\r\n");
}
