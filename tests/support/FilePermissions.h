// Who may do what with a file, for tests: read and set as security descriptor text, and the
// setting refused to one module, as a network share that lets the caller change files but
// not their permissions refuses it.
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <utility>

#include "platform/TextFile.h"
#include "tests/support/ImportPatch.h"

namespace testsupport {

// The file's permission list as text; "" when it cannot be read.
inline std::string Permissions(const std::string& path) {
    PSECURITY_DESCRIPTOR security = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &security) != ERROR_SUCCESS)
        return "";
    char* text = nullptr;
    std::string permissions;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(security, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                             nullptr))
        permissions = text;
    LocalFree(text);
    LocalFree(security);
    return permissions;
}

// Gives the file the permission list in text ("D:P(A;;FA;;;<account>)"); false when refused.
inline bool SetPermissions(const std::string& path, const std::string& permissions) {
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(permissions.c_str(), SDDL_REVISION_1, &security, nullptr))
        return false;
    const BOOL set = SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, security);
    LocalFree(security);
    return set != FALSE;
}

// The calling account, as a security identifier in text; "" when it cannot be read.
inline std::string CallingAccount() {
    HANDLE handle = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &handle)) return "";
    const platform::THandleOwner token(handle);
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    char* sid = nullptr;
    if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size) ||
        !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
        return "";
    const std::string account = sid;
    LocalFree(sid);
    return account;
}

// While it lives, the module's every call to set a file's permissions is refused with
// access denied (module nullptr: the test program itself).
class PermissionsRefused {
public:
    explicit PermissionsRefused(const char* module)
        : patch_(module, "SetFileSecurityA", reinterpret_cast<const void*>(&Refuse)) {}
    bool Applied() const { return patch_.Applied(); }

private:
    static BOOL WINAPI Refuse(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }

    ImportPatch patch_;
};

// While it lives, the module reads permissions as a Windows file system answers them: there
// a file's list marks the entries it inherited from its folder, and a new file inherits
// those the folder hands on; Wine keeps no such marks. The file at the path answers the
// first list, every other file (the new one beside it) the second, both as text
// ("D:AI(A;ID;FA;;;SY)"). One at a time: the answers are the process's.
class WindowsPermissions {
public:
    WindowsPermissions(const char* module, std::string path, std::string ofFile, std::string ofNewFile)
        : patch_((Answers() = {std::move(path), std::move(ofFile), std::move(ofNewFile)}, module),
                 "GetNamedSecurityInfoA", reinterpret_cast<const void*>(&Read)) {}
    bool Applied() const { return patch_.Applied(); }

private:
    struct Texts {
        std::string path, ofFile, ofNewFile;
    };
    static Texts& Answers() {
        static Texts texts;
        return texts;
    }

    static DWORD WINAPI Read(LPCSTR path, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID* owner, PSID* group, PACL* dacl,
                             PACL* sacl, PSECURITY_DESCRIPTOR* security) {
        const std::string& text = lstrcmpiA(path, Answers().path.c_str()) == 0 ? Answers().ofFile : Answers().ofNewFile;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, security, nullptr))
            return GetLastError();
        BOOL present = FALSE, defaulted = FALSE;
        GetSecurityDescriptorDacl(*security, &present, dacl, &defaulted);
        if (!present) *dacl = nullptr;
        for (PSID* sid : {owner, group})
            if (sid) *sid = nullptr;
        if (sacl) *sacl = nullptr;
        return ERROR_SUCCESS;
    }

    ImportPatch patch_;
};

}  // namespace testsupport
