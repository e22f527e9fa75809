// textdriver.h - a driver linked into the test, its data files written to a temporary folder.
// Shared by the comma-delimited and SDF driver tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drvfile.h"
#include "svcproto.h"
#include "testfiles.h"

namespace textdriver {

inline intptr_t Call(uint16_t msg, uint16_t field = 0, int32_t index = 0, char *buf = nullptr,
                     uint16_t count = 0) {
    return _SERVICEPROC(msg, field, index, buf, count);
}

class DriverTest : public ::testing::Test {
  protected:
    datapop::test::TempDir tmp_;
    std::filesystem::path dir;

    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        dir = tmp_.path();
    }
    void TearDown() override { Call(SVC_CLOSE); }

    std::string Write(const std::string &name, const std::string &bytes) {
        std::string path = (dir / name).string();
        datapop::test::WriteFile(path, bytes);
        return path;
    }

    // Opens a data file with these bytes; SVC_OPEN's answer.
    intptr_t Open(const std::string &bytes, const std::string &name = "data.txt") {
        std::string path = Write(name, bytes);
        return Call(SVC_OPEN, 0, 0, path.data());
    }

    // The host's way: count, then scan into a table of count + 1 entries.
    std::vector<uint32_t> Scan() {
        int32_t n = (int32_t)Call(SVC_COUNTRECORDS);
        std::vector<unsigned char> table((size_t)(n + 1) * 4 + 8, 0xEE);
        std::fill(table.begin(), table.begin() + (n + 1) * 4, 0);
        EXPECT_EQ(Call(SVC_SCANRECORDS, 0, 0, (char *)table.data()), n);
        for (size_t i = (size_t)(n + 1) * 4; i < table.size(); i++)
            EXPECT_EQ(table[i], 0xEE) << "scan wrote past the table at byte " << i;
        std::vector<uint32_t> out;
        for (int32_t i = 0; i <= n; i++)
            out.push_back(DrvGet32(&table[(size_t)i * 4]));
        return out;
    }

    // The table a count hands over (SVC_TAKETABLE), which must be what the scan stores; a
    // second take has nothing left to give.
    std::vector<uint32_t> Take() {
        int32_t n = (int32_t)Call(SVC_COUNTRECORDS);
        SVCTABLE t{nullptr, 0};
        EXPECT_EQ(Call(SVC_TAKETABLE, 0, 0, (char *)&t), 1);
        std::vector<uint32_t> out;
        if (!t.Table)
            return out;
        EXPECT_EQ(t.Bytes, (size_t)(n + 1) * 4);
        for (size_t i = 0; i + 4 <= t.Bytes; i += 4)
            out.push_back(DrvGet32(t.Table + i));
        free(t.Table);
        SVCTABLE again{nullptr, 0};
        EXPECT_EQ(Call(SVC_TAKETABLE, 0, 0, (char *)&again), 0);
        EXPECT_EQ(again.Table, nullptr);
        return out;
    }

    // The field's text, or "<none>" when the driver answers 0 (the buffer is then checked to be
    // untouched).
    static std::string Field(uint16_t field, uint32_t locator, uint16_t count = 250,
                             uint16_t msg = SVC_GETFIELD) {
        std::vector<char> buf((size_t)count + 2, '#');
        intptr_t r = Call(msg, field, (int32_t)locator, buf.data(), count);
        EXPECT_EQ(buf[(size_t)count + 1], '#') << "wrote past Count + 1";
        if (r == 0) {
            EXPECT_EQ(buf[0], '#') << "buffer changed on failure";
            return "<none>";
        }
        EXPECT_EQ(r, 1);
        return std::string(buf.data());
    }
    static std::string Name(uint16_t field, uint16_t count = SVC_NAME_COUNT) {
        return Field(field, 0, count, SVC_GETNAME);
    }
    static int32_t FieldCount() { return (int32_t)Call(SVC_FIELDCOUNT); }

    // A file's locator table after count and scan, and field 0 of each record at its locator.
    struct LineEndCase {
        const char *name;
        std::string bytes;
        std::vector<uint32_t> table;
        std::vector<std::string> records;
    };
    void ExpectLineEnds(const std::vector<LineEndCase> &cases, const std::string &fileName) {
        for (const LineEndCase &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_EQ(Open(c.bytes, fileName), 1);
            std::vector<uint32_t> table = Scan();
            EXPECT_EQ(table, c.table);
            EXPECT_EQ(Take(), c.table);
            for (size_t r = 0; r < c.records.size() && r < table.size(); r++)
                EXPECT_EQ(Field(0, table[r]), c.records[r]) << "record " << r;
        }
    }
};

// Descriptors open in this process (to see that a failed open leaves none behind).
inline size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
        n++;
    return n;
}

} // namespace textdriver
