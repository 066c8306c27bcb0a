/*
 * Builds and reads the JOUR.SH journal for the benchmarks. WriteJournal takes the JOUR.SH layout
 * from product.tables beside the program. It fills that table with generated rows and writes the
 * file, and the dictionary files if asked. ReadJournalRecords opens a journal through a
 * BtrieveClient, walks it from first to last record and closes it. It hands each raw 132-byte
 * record to a callback, which JournalRecord::From splits into fields.
 */
#include "bench/JournalFixture.h"

#include <cstdio>
#include <cstring>

#include "bench/BenchSupport.h"
#include "btrieve/engines/BtrieveApi.h"
#include "standins/btrieve/FixtureDescription.h"
#include "standins/btrieve/FixtureWriter.h"

namespace bench {

JournalRecord JournalRecord::From(const uint8_t* record) {
    JournalRecord r;
    // Copies 8 bytes from the record's start over day and second together, so those two fields
    // must stay adjacent in the struct. The same holds for card and client, copied as 16 bytes.
    std::memcpy(&r.day, record, 8);
    std::memcpy(&r.card, record + 8, 16);
    std::memcpy(r.text, record + 24, sizeof r.text);
    // Personnel sits at bytes 124 to 131, which is what makes kLength 132.
    std::memcpy(&r.personnel, record + 124, 8);
    return r;
}

// Counts back from the end of text past blanks and zero bytes. An all-blank text gives an empty
// string.
std::string JournalRecord::TextLine() const {
    size_t used = sizeof text;
    while (used > 0 && (text[used - 1] == ' ' || text[used - 1] == '\0')) --used;
    return std::string(text, used);
}

void WriteJournal(const std::string& folder, uint32_t records, bool withDictionary) {
    std::string description;
    {
        FILE* file = std::fopen((ProgramFolder() + "product.tables").c_str(), "rb");
        if (!file) Die("no product.tables beside the program");
        char chunk[4096];
        // Reads the whole file in 4096-byte chunks until fread returns 0.
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) description.append(chunk, got);
        std::fclose(file);
    }
    for (wbtrv::FixtureTable& table : wbtrv::ParseFixtureDescription(description)) {
        if (table.name != "JOUR.SH") continue;
        table.rows.clear();
        for (uint32_t i = 0; i < records; ++i) {
            // Holds one text value per field, in the table description's order; each is encoded by
            // its field's type. For i = 1000: day 730486 + 2, second 37000, client 500 + 30, text
            // "card 1000 taken at the gate", personnel 12.
            const std::string values[] = {std::to_string(730486 + i / 500), std::to_string((i * 37) % 86400),
                                          std::to_string(4276000000000000.0 + i), std::to_string(500 + i % 97),
                                          "card " + std::to_string(i) + " taken at the gate", std::to_string(i % 13)};
            wbtrv::Bytes row;
            for (size_t f = 0; f < table.fields.size(); ++f) {
                const wbtrv::Bytes value = wbtrv::EncodeFieldValue(table.fields[f], values[f]);
                row.insert(row.end(), value.begin(), value.end());
            }
            table.rows.push_back(std::move(row));
        }
        wbtrv::FixtureWriter writer(folder);
        writer.WriteTable(table);
        if (withDictionary) {
            // Rows are cleared first, so the dictionary gets the table's layout only.
            table.rows.clear();
            writer.WriteDictionary({table});
        }
        // Only the first JOUR.SH table is used; reaching the end of the loop means there was none.
        return;
    }
    Die("product.tables has no JOUR.SH");
}

uint32_t ReadJournalRecords(const BtrieveClient& btrieve, const std::string& journal,
                            const std::function<void(const JournalRecord&)>& each) {
    uint8_t block[btrieve::kPositionBlockSize] = {};
    char key[btrieve::kKeyBufferSize] = {};
    // The key buffer carries the file path for the open. strncpy with size - 1 over a zeroed
    // buffer keeps it NUL-terminated even for a path too long to fit.
    std::strncpy(key, journal.c_str(), sizeof key - 1);
    uint8_t record[JournalRecord::kLength] = {};
    uint32_t length = 0;
    BtrieveClient::Check(btrieve.Call(btrieve::OpOpen, block, record, &length, key, 0), "open JOUR.SH");
    uint32_t count = 0;
    // The call writes the returned record's length into length, so it is reset to the buffer size
    // before every get.
    length = JournalRecord::kLength;
    int16_t status = btrieve.Call(btrieve::OpGetFirst, block, record, &length, key, 0);
    while (status == btrieve::StatusOk) {
        each(JournalRecord::From(record));
        ++count;
        length = JournalRecord::kLength;
        status = btrieve.Call(btrieve::OpGetNext, block, record, &length, key, 0);
    }
    // End of file is the normal way the loop ends; any other status is passed to Check.
    if (status != btrieve::StatusEndOfFile) BtrieveClient::Check(status, "read JOUR.SH");
    length = 0;
    // The close's status is not looked at; the count is returned either way.
    btrieve.Call(btrieve::OpClose, block, record, &length, key, 0);
    return count;
}

}  // namespace bench
