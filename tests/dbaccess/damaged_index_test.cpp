// The damaged inputs of fuzz/damaged/<LIB>_INDEX/, data file and index file together, opened
// through the database layer as the index fuzz harness opens them (fuzz/index_drive.h): every
// record the host then reports is read and the files are closed again.
#include "drvtest.h"
#include "index_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

const std::string kSuffix = "_INDEX";

std::vector<std::string> DamagedInputs() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &lib : fs::directory_iterator(DATAPOP_SOURCE_DIR "/fuzz/damaged", ec)) {
        std::string name = lib.path().filename().string();
        if (lib.is_directory() && name.size() > kSuffix.size() && name.ends_with(kSuffix))
            for (const auto &f : fs::directory_iterator(lib.path(), ec))
                found.push_back(name + "/" + f.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

class DamagedIndex : public testing::TestWithParam<std::string> {};

TEST_P(DamagedIndex, OpensReadsEveryRecordAndCloses) {
    std::string lib = GetParam().substr(0, GetParam().find('/') - kSuffix.size());
    std::string driver = drvtest::DistDriver(lib);
    drvtest::Driver drv(driver);
    ASSERT_TRUE(drv.ok()) << drv.error();
    std::string mask = drv.Text(SVC_EXTENSION);
    drvtest::TempDir tmp;
    drvtest::WriteFile(tmp / "WIN.INI", "");
    setenv("DATAPOP_WININI", (tmp / "WIN.INI").c_str(), 1);
    setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    std::string path = tmp / ("DAMAGED" + mask.substr(1, mask.find(';') - 1));
    std::string bytes = drvtest::ReadFile(DATAPOP_SOURCE_DIR "/fuzz/damaged/" + GetParam());
    indexdrive::Drive(driver.c_str(), path, reinterpret_cast<const uint8_t *>(bytes.data()),
                      bytes.size(), [](const char *what) { ADD_FAILURE() << what; });
}

INSTANTIATE_TEST_SUITE_P(Inputs, DamagedIndex, testing::ValuesIn(DamagedInputs()),
                         [](const auto &info) { return datapop::test::TestName(info.param); });

} // namespace
