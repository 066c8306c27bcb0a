/*
 * Tests the OCI connect dialog: how tnsnames text becomes top-level alias names, how the server
 * list is read from the registry history and from tnsnames files, and which folders are searched
 * for the file. It also tests the log-on form, filled from its dialog and session, with its
 * starting focus, retry count and connect. Tests that place client files use folder_ and
 * PutOracleValue from OracleRegistryTest to point OCIDLL at a copy of oci.dll.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "oracle/oci/ConnectDialog.h"
#include "oracle/oci/ConnectForm.h"
#include "oracle/oci/OraSession.h"
#include "platform/Registry.h"
#include "tests/oracle/oci/OciFixtures.h"
#include "tests/support/EnvironmentValue.h"

namespace oracle {
namespace {

using platform::AnsiString;
using platform::TStringList;
using testing::OracleRegistryTest;
using testing::ProgramFolder;
using testing::TTempFolder;

// Copies the list into a vector, so EXPECT_EQ can compare it and print both sides.
std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
}

// Binary mode writes "\n" as is. The temporary stream is flushed and closed at the end of the
// statement.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Only the names before the top-level "=" are aliases. A ".WORLD" suffix in any case is cut, while
// "DEV.SALES" keeps its dot. Lines starting with "#" are skipped, a comma list gives several
// aliases, and IFILE lines in any case give none, including with CRLF. Empty text gives nothing,
// and unbalanced parentheses still yield the alias.
TEST(TnsAliases, NamesAtTheTopLevelOnly) {
    const struct {
        const char* text;
        std::vector<std::string> aliases;
    } cases[] = {
        {"ORCL.WORLD = (DESCRIPTION = (ADDRESS = (HOST = h)(PORT = 1521)))\n"
         "DEV.SALES = (DESCRIPTION = (CONNECT_DATA = (SID = X)))\n"
         "MY-DB = (DESCRIPTION = ())\n",
         {"ORCL", "DEV.SALES", "MY-DB"}},
        {"# a comment = (x)\nlower.world=(a=(b=c))\n", {"lower"}},
        // Several aliases for one description; an included file is no alias.
        {"SETRIX_TEST, SETRIX_ALT.WORLD =\n  (DESCRIPTION = (X = 1))\nIFILE = other.ora\n", {"SETRIX_TEST", "SETRIX_ALT"}},
        // The path of an included file is no part of the alias on the next line.
        {"IFILE = C:\\ora\\network\\admin\\other.ora\nORCL = (DESCRIPTION = (X = 1))\n"
         "ifile=shared-names.ora\r\nDEV = (DESCRIPTION = (X = 2))\n",
         {"ORCL", "DEV"}},
        {"", {}},
        {"BROKEN = ((( \n", {"BROKEN"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        ReadTnsAliases(c.text, list);
        EXPECT_EQ(Lines(list), c.aliases) << c.text;
    }
}

class ConnectDialogTest : public OracleRegistryTest {
protected:
    std::unique_ptr<TConnectDialog> dialog_ = platform::NewUnownedComponent<TConnectDialog>();
};

// History values are read from Server1 upward and stop at the first missing number, so Server4
// after the gap is ignored. The values are removed before and after the test.
TEST_F(ConnectDialogTest, HistoryServersInOrderUntilTheFirstGap) {
    const AnsiString key = dialog_->RegistryPath() + "Connect";
    platform::TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.EnterKey(key, true));
    for (const char* name : {"Server1", "Server2", "Server3", "Server4"}) registry.RemoveValue(name);
    TStringList empty;
    dialog_->ReadServerList(empty, nullptr);
    EXPECT_EQ(empty.Count(), 0);
    registry.PutString("Server1", "ALPHA");
    registry.PutString("Server2", "BETA");
    registry.PutString("Server4", "AFTER_A_GAP");
    TStringList list;
    dialog_->ReadServerList(list, nullptr);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"ALPHA", "BETA"}));
    for (const char* name : {"Server1", "Server2", "Server4"}) registry.RemoveValue(name);
}

// With TNS_ADMIN naming another folder, aliases come only from that folder's tnsnames.ora. With it
// empty, they come from network\admin under the client home found through OCIDLL.
TEST_F(ConnectDialogTest, AliasesFromTheClientsTnsNames) {
    const std::string home = folder_.MakeFolder("home");
    folder_.MakeFolder("home\\bin");
    folder_.CopyIn(ProgramFolder() + "\\oci.dll", "home\\bin\\oci.dll");
    PutOracleValue("", "OCIDLL", home + "\\bin\\oci.dll");
    const std::string admin = folder_.MakeFolder("home\\network\\admin");
    WriteFile(admin + "\\tnsnames.ora", "HOME_DB = (DESCRIPTION = ())\n");
    const std::string elsewhere = folder_.MakeFolder("tns");
    WriteFile(elsewhere + "\\tnsnames.ora", "ADMIN_DB.WORLD = (DESCRIPTION = ())\n");
    dialog_->ReadAliases = true;
    {
        const testsupport::EnvironmentValue tnsAdmin("TNS_ADMIN", elsewhere);
        TStringList list;
        dialog_->ReadServerList(list, nullptr);
        EXPECT_EQ(Lines(list), std::vector<std::string>{"ADMIN_DB"});
    }
    const testsupport::EnvironmentValue tnsAdmin("TNS_ADMIN", "");
    TStringList list;
    dialog_->ReadServerList(list, nullptr);
    EXPECT_EQ(Lines(list), std::vector<std::string>{"HOME_DB"});
}

TEST_F(ConnectDialogTest, TheCurrentDirectoryIsNoPlaceOfTheClient) {
    const std::string home = folder_.MakeFolder("home");
    folder_.MakeFolder("home\\bin");
    folder_.CopyIn(ProgramFolder() + "\\oci.dll", "home\\bin\\oci.dll");
    PutOracleValue("", "OCIDLL", home + "\\bin\\oci.dll");
    // After DetectOCI the client lives in home, while the current directory holds a tnsnames.ora.
    // FindTnsNamesFile returns an empty path, and lastTried names home\net80\admin\tnsnames.ora.
    DetectOCI();
    const std::string current = folder_.MakeFolder("current");
    WriteFile(current + "\\tnsnames.ora", "PLANTED = (DESCRIPTION = ())\n");
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    SetCurrentDirectoryA(current.c_str());
    const testsupport::EnvironmentValue tnsAdmin("TNS_ADMIN", "");
    AnsiString lastTried;
    const AnsiString found = FindTnsNamesFile(lastTried);
    // The directory is put back right after the call, before any expectation can end the test.
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(found, "");
    EXPECT_EQ(lastTried, home + "\\net80\\admin\\tnsnames.ora");
}

// The log-on form against the stand-in server.
class ConnectFormTest : public OracleRegistryTest {
protected:
    // The session and retries are set before the form is given the dialog, and the form fills
    // itself from both.
    void SetUp() override {
        OracleRegistryTest::SetUp();
        REQUIRE_STANDIN_SERVER();
        PutOracleValue("", "OCIDLL", ProgramFolder() + "\\oci.dll");
        session_->SetUsername("scott");
        session_->SetServer("SETRIX_TEST");
        dialog_->SetConnection(session_.get());
        dialog_->SetRetries(3);
        form_->SetConnectDialog(dialog_.get());
    }

    std::unique_ptr<TOraSession> session_ = platform::NewUnownedComponent<TOraSession>();
    std::unique_ptr<TConnectDialog> dialog_ = platform::NewUnownedComponent<TConnectDialog>();
    std::unique_ptr<TConnectForm> form_ = platform::NewUnownedComponent<TConnectForm>();
};

// The captions come from the dialog, the user from the session, and the password starts empty. The
// server box selects SETRIX_TEST, and AttemptsLeft starts at the 3 retries.
TEST_F(ConnectFormTest, FilledFromTheDialogAndItsSession) {
    EXPECT_EQ(form_->Caption(), dialog_->Caption());
    EXPECT_EQ(form_->btConnect->Caption(), dialog_->ConnectButton());
    EXPECT_EQ(form_->edUsername->Text(), "scott");
    EXPECT_EQ(form_->edPassword->Text(), "");
    ASSERT_GE(form_->edServer->ItemIndex(), 0);
    EXPECT_EQ(form_->edServer->Item(form_->edServer->ItemIndex()), "SETRIX_TEST");
    EXPECT_EQ(form_->AttemptsLeft(), 3);
}

// These are globals because a timer callback gets no pointer of its own. Each case sets them
// before ShowModal.
TConnectForm* shownForm = nullptr;
std::string focusedControl;

// Runs from the modal loop's messages. It kills its own timer so it fires only once, records the
// focused edit and then cancels the form to end ShowModal.
void CALLBACK RecordFocusAndClose(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    focusedControl = shownForm->edPassword->Focused()   ? "password"
                     : shownForm->edUsername->Focused() ? "username"
                                                        : "other";
    shownForm->SetModalResult(platform::mrCancel);
}

// Focus starts on the password if a user is set and the password is empty. It starts on the user
// name if the user is empty, and also if both are set.
TEST_F(ConnectFormTest, TheFocusStartsWhereTheUserHasToType) {
    const struct {
        const char* username;
        const char* password;
        const char* focused;
    } cases[] = {{"scott", "", "password"}, {"", "", "username"}, {"scott", "tiger", "username"}};
    for (const auto& c : cases) {
        auto form = platform::NewUnownedComponent<TConnectForm>();
        session_->SetUsername(c.username);
        session_->SetPassword(c.password);
        form->SetConnectDialog(dialog_.get());
        shownForm = form.get();
        focusedControl.clear();
        // A thread timer with no window, due in 100 ms. ShowModal's message loop delivers it.
        SetTimer(nullptr, 0, 100, &RecordFocusAndClose);
        form->ShowModal();
        EXPECT_EQ(focusedControl, c.focused) << c.username << "/" << c.password;
    }
}

// Each click with a wrong password throws EOraError 1017, and AttemptsLeft falls 2, 1, 0. Retry
// stays true, and ModalResult stays mrNone until the third failure sets mrCancel.
TEST_F(ConnectFormTest, ThreeFailedLogOnsCancel) {
    form_->edPassword->SetText("wrong");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        try {
            form_->btConnectClick();
            ADD_FAILURE() << "logged on with a wrong password";
        } catch (const EOraError& e) {
            EXPECT_EQ(e.ErrorCode(), 1017);
        }
        EXPECT_EQ(form_->AttemptsLeft(), 3 - attempt);
        EXPECT_TRUE(form_->Retry());
        EXPECT_EQ(form_->ModalResult(), attempt < 3 ? platform::mrNone : platform::mrCancel);
    }
    EXPECT_FALSE(session_->Connected());
}

// The right password ends the form with mrOk and connects the session, which now holds the typed
// password.
TEST_F(ConnectFormTest, ConnectLogsTheSessionOn) {
    form_->edPassword->SetText("tiger");
    form_->btConnectClick();
    EXPECT_EQ(form_->ModalResult(), platform::mrOk);
    EXPECT_TRUE(session_->Connected());
    EXPECT_EQ(session_->Password(), "tiger");
}

}  // namespace
}  // namespace oracle
