// The product's data files for the export tests: the fixture tool's table descriptions,
// written by the record manager's fixture writer, with the records of chosen tables
// replaced by a test's own; and what an export leaves of its work in a directory and in the
// editor alias.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "SetrixLibrary.h"
#include "platform/Registry.h"
#include "standins/btrieve/FixtureWriter.h"

namespace productfiles {

inline std::string Description() {
    std::ifstream in(ProgramDirectory() + "product.tables", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The description with the "row" lines of each named table replaced by the given lines
// (UTF-8, one "row ..." per line).
inline std::string WithRows(std::string description, const std::map<std::string, std::string>& rowsByTable) {
    for (const auto& [table, rows] : rowsByTable) {
        const size_t header = description.find("table " + table + " ");
        if (header == std::string::npos) throw std::runtime_error("no table " + table);
        size_t line = description.find('\n', header) + 1;
        while (description.compare(line, 6, "field ") == 0 || description.compare(line, 4, "key ") == 0)
            line = description.find('\n', line) + 1;
        size_t end = line;
        while (description.compare(end, 4, "row ") == 0) end = description.find('\n', end) + 1;
        description.replace(line, end - line, rows);
    }
    return description;
}

inline void Write(const std::string& directory, const std::string& description = Description()) {
    wbtrv::FixtureWriter writer(directory);
    for (const auto& table : wbtrv::ParseFixtureDescription(description)) writer.WriteTable(table);
}

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline bool DictionaryRemoved(const std::string& directory) {
    for (const char* name : {"FIELD.DDF", "FILE.DDF", "INDEX.DDF"})
        if (Exists(directory + name)) return false;
    return true;
}

// Calls `visit` with each entry of the directory but "." and "..".
template <class Visit>
void ForEachEntry(const std::string& directory, Visit visit) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") visit(found);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// Every file of the directory (folders by name only): name as stored -> bytes.
inline std::map<std::string, std::string> Contents(const std::string& directory) {
    std::map<std::string, std::string> contents;
    ForEachEntry(directory, [&](const WIN32_FIND_DATAA& found) {
        contents[found.cFileName] = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY
                                        ? "<folder>"
                                        : ReadFileBytes(directory + found.cFileName);
    });
    return contents;
}

// Every entry's attributes (read-only, hidden, system...): name as stored -> attributes.
inline std::map<std::string, DWORD> Attributes(const std::string& directory) {
    std::map<std::string, DWORD> attributes;
    ForEachEntry(directory, [&](const WIN32_FIND_DATAA& found) { attributes[found.cFileName] = found.dwFileAttributes; });
    return attributes;
}

// The editor alias's key, as the exports and ecdump write it.
inline constexpr const char* EditorAliasKey = "\\SOFTWARE\\Quillon\\Btrieve\\ALIASES\\BTI_edit";

// The directory the editor alias names ("" without the alias).
inline std::string EditorAliasPath() {
    platform::TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    return reg.EnterKey(EditorAliasKey, false) ? std::string(reg.GetString("PhysicalName")) : std::string();
}

inline void SetEditorAliasPath(const std::string& path) {
    platform::TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.EnterKey(EditorAliasKey, true)) throw std::runtime_error("the editor alias cannot be written");
    reg.PutString("PhysicalName", path);
}

}  // namespace productfiles
