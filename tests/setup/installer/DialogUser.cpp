// installer-user <step> ...
// Plays the user at the dialogs an installer shows through setrix.dll, from a process of its
// own in the installer's Wine prefix, as a person at the screen would: it waits for each
// dialog in turn (any process's window), tells what it shows, and presses its OK button.
//   chooser               the directory chooser: prints the path it offers
//   browser TITLE FOLDER  the shell's folder browser with that title, once it shows the
//                         folder of that name selected
// Each step waits for what it looks for a bounded time (polling: nothing signals what
// another process shows); a step that never sees it ends the program with 1. It reads the
// folder browser's tree in the installer's memory, so it is built for the installer's
// machine type (i686).
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/FaultExit.h"

namespace {

// As long as installer-test.sh lets the installer run: on a busy machine under the emulator
// the installer may come to a dialog only after minutes.
constexpr auto kPatience = std::chrono::seconds(240);

// The chooser's caption and its OK button, code page 1251.
const char* const kChooserCaption = "\xD3\xEA\xE0\xE6\xE8\xF2\xE5 \xE4\xE8\xF0\xE5\xEA\xF2\xEE\xF0\xE8\xFE";
const char* const kChooserOk = "\xCE\xCA";

std::string Caption(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Whether the condition came true within the patience, looked at every tenth of a second.
template <class Condition>
bool WithinPatience(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The text a control of another process holds (its window text may not be kept outside it).
// The installer answers once its thread comes to the message, which on a busy machine under
// the emulator may take many seconds: only one that does not within the patience is hung.
std::string ControlText(HWND control) {
    char text[1024] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                        static_cast<UINT>(std::chrono::milliseconds(kPatience).count()), &copied);
    return text;
}

struct Search {
    bool (*matches)(HWND, const std::string&);
    std::string wanted;
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    if (!IsWindowVisible(window) || !search->matches(window, search->wanted)) return TRUE;
    search->found = window;
    return FALSE;
}

bool IsChooser(HWND window, const std::string&) { return Caption(window) == kChooserCaption; }

bool IsBrowser(HWND window, const std::string& title) {
    char windowClass[64] = {};
    GetClassNameA(window, windowClass, sizeof windowClass);
    return std::strcmp(windowClass, "#32770") == 0 && FindWindowExA(window, nullptr, "Static", title.c_str()) != nullptr;
}

HWND WaitForWindow(bool (*matches)(HWND, const std::string&), const std::string& wanted) {
    Search search{matches, wanted};
    WithinPatience([&] {
        EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

// Presses the button as a click does: the dialog hears of it through its queue, after
// whatever the dialog posted to itself while it came up.
void Press(HWND dialog, HWND button, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

HWND FindTree(HWND window) {
    if (HWND tree = FindWindowExA(window, nullptr, "SysTreeView32", nullptr)) return tree;
    for (HWND child = FindWindowExA(window, nullptr, nullptr, nullptr); child;
         child = FindWindowExA(window, child, nullptr, nullptr))
        if (HWND tree = FindTree(child)) return tree;
    return nullptr;
}

// Memory in another process, for a control message whose argument points at a structure.
class RemoteBuffer {
public:
    RemoteBuffer(HWND owner, size_t size) {
        DWORD processId = 0;
        GetWindowThreadProcessId(owner, &processId);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
        if (process_) address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    char* Address() const { return static_cast<char*>(address_); }
    bool Write(size_t offset, const void* data, size_t size) const {
        return address_ && WriteProcessMemory(process_, Address() + offset, data, size, nullptr);
    }
    bool Read(size_t offset, void* data, size_t size) const {
        return address_ && ReadProcessMemory(process_, Address() + offset, data, size, nullptr);
    }

private:
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
};

// The text of the item selected in the browser's folder tree ("" before there is one).
std::string SelectedFolder(HWND browser) {
    const HWND tree = FindTree(browser);
    if (!tree) return {};
    const auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!item) return {};
    RemoteBuffer remote(tree, sizeof(TVITEMA) + MAX_PATH);
    TVITEMA info{};
    info.mask = TVIF_TEXT;
    info.hItem = item;
    info.pszText = remote.Address() + sizeof info;
    info.cchTextMax = MAX_PATH;
    char text[MAX_PATH] = {};
    if (!remote.Write(0, &info, sizeof info) || !remote.Write(sizeof info, text, 1)) return {};
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(remote.Address()));
    if (!remote.Read(sizeof info, text, sizeof text - 1)) return {};
    return text;
}

bool Chooser() {
    const HWND form = WaitForWindow(&IsChooser, "");
    if (!form) return false;
    const HWND ok = FindWindowExA(form, nullptr, "Button", kChooserOk);
    if (!ok) return false;
    // The path it offers, once the form has filled its field.
    const HWND path = FindWindowExA(form, nullptr, "Edit", nullptr);
    std::string offered;
    WithinPatience([&] {
        offered = ControlText(path);
        return !offered.empty();
    });
    std::printf("chooser: %s\n", offered.c_str());
    std::fflush(stdout);
    Press(form, ok, GetDlgCtrlID(ok));
    return true;
}

bool Browser(const std::string& title, const std::string& folder) {
    const HWND browser = WaitForWindow(&IsBrowser, title);
    if (!browser || !WithinPatience([&] { return SelectedFolder(browser) == folder; })) return false;
    std::printf("browser: %s: %s\n", title.c_str(), folder.c_str());
    std::fflush(stdout);
    Press(browser, GetDlgItem(browser, IDOK), IDOK);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    platform::EndTheProcessAtFaults("installer-user");
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        bool done = false;
        if (step == "chooser") {
            done = Chooser();
        } else if (step == "browser" && i + 2 < argc) {
            done = Browser(argv[i + 1], argv[i + 2]);
            i += 2;
        } else {
            std::fprintf(stderr, "installer-user: unknown step %s\n", step.c_str());
            return 2;
        }
        if (!done) {
            std::fprintf(stderr, "installer-user: no %s dialog came within %lld s\n", step.c_str(),
                         static_cast<long long>(kPatience.count()));
            return 1;
        }
    }
    return 0;
}
