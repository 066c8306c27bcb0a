// installer-records <table description> <table name> <data file>
// Prints every record of a data file, in physical order, one line per record: its fields in
// the description's order, separated by "|" (text without its trailing blanks, integers and
// floats in decimal, logicals as true or false, other types as hexadecimal bytes), in code
// page 1251. It reads the file through the record manager's client entry points, as any
// Btrieve program would, so the installer test sees what the installation left.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/FaultExit.h"
#include "standins/btrieve/FixtureDescription.h"
#include "tests/standins/btrieve/BtrieveTestClient.h"

namespace {

int64_t SignedAt(const uint8_t* bytes, size_t size) {
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
    if (size < 8 && (bytes[size - 1] & 0x80)) value |= ~uint64_t{0} << (size * 8);
    return static_cast<int64_t>(value);
}

std::string FieldText(const wbtrv::FixtureField& field, const uint8_t* bytes) {
    char text[64];
    switch (field.type) {
    case btrieve::TypeString: {
        std::string value(reinterpret_cast<const char*>(bytes), field.size);
        value = value.substr(0, value.find('\0'));
        return value.substr(0, value.find_last_not_of(' ') + 1);
    }
    case btrieve::TypeInteger:
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(SignedAt(bytes, field.size)));
        return text;
    case btrieve::TypeFloat:
        if (field.size == 4) {
            float value;
            std::memcpy(&value, bytes, 4);
            std::snprintf(text, sizeof text, "%.7g", value);
        } else {
            double value;
            std::memcpy(&value, bytes, 8);
            std::snprintf(text, sizeof text, "%.15g", value);
        }
        return text;
    case btrieve::TypeLogical:
        return SignedAt(bytes, field.size) != 0 ? "true" : "false";
    default: {
        std::string hex;
        for (size_t i = 0; i < field.size; ++i) {
            std::snprintf(text, sizeof text, "%02x", bytes[i]);
            hex += text;
        }
        return hex;
    }
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::EndTheProcessAtFaults("installer-records");
    if (argc != 4) {
        std::fprintf(stderr, "usage: installer-records <table description> <table name> <data file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream description;
    description << in.rdbuf();
    try {
        for (const auto& table : wbtrv::ParseFixtureDescription(description.str())) {
            if (table.name != argv[2]) continue;
            btrtest::BtrFile file;
            if (const int16_t status = file.Open(argv[3]); status != 0) {
                std::fprintf(stderr, "installer-records: %s: status %d\n", argv[3], status);
                return 1;
            }
            for (int16_t status = file.Get(btrieve::OpStepFirst, 0); status == 0;
                 status = file.Get(btrieve::OpStepNext, 0)) {
                std::string line;
                for (size_t i = 0; i < table.fields.size(); ++i) {
                    const auto& field = table.fields[i];
                    if (i > 0) line += '|';
                    if (field.offset + field.size <= file.lastRecord.size())
                        line += FieldText(field, file.lastRecord.data() + field.offset);
                }
                std::printf("%s\n", line.c_str());
            }
            file.Close();
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "installer-records: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "installer-records: no table %s in %s\n", argv[2], argv[1]);
    return 1;
}
