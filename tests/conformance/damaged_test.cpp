// The damaged inputs of fuzz/damaged/<LIB>/, replayed through each driver of the start-up
// directory as the fuzz harness drives them (fuzz/drive.h): headers that claim far more records
// or rows than the file holds must give counts the file can hold, and every record the driver
// then reports is read.
#include "drive.h"
#include "drvtest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> DamagedInputs() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &lib : fs::directory_iterator(DATAPOP_SOURCE_DIR "/fuzz/damaged", ec))
        // <LIB>_INDEX/ holds data and index files together, replayed by damaged_index_test.
        if (lib.is_directory() && !lib.path().filename().string().ends_with("_INDEX"))
            for (const auto &f : fs::directory_iterator(lib.path(), ec))
                found.push_back(lib.path().filename().string() + "/" +
                                f.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

class Damaged : public testing::TestWithParam<std::string> {};

TEST_P(Damaged, CountsTheFileCanHoldAndEveryRecordRead) {
    std::string lib = GetParam().substr(0, GetParam().find('/'));
    drvtest::Driver drv(drvtest::DistDriver(lib));
    ASSERT_TRUE(drv.ok()) << drv.error();
    std::string mask = drv.Text(SVC_EXTENSION);
    std::string ext = mask.substr(1, mask.find(';') - 1);
    drvtest::TempDir tmp;
    std::string path = tmp / ("DAMAGED" + ext);
    std::string bytes = drvtest::ReadFile(DATAPOP_SOURCE_DIR "/fuzz/damaged/" + GetParam());
    drvtest::WriteFile(path, bytes);
    drive::Checks checks{[](const char *what) { ADD_FAILURE() << what; },
                         [&] { return !drvtest::OpenModesOf(path).empty(); }};
    // The same library again, for its entry as a plain function pointer (one static state).
    void *handle = dlopen(drvtest::DistDriver(lib).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    auto proc = reinterpret_cast<SERVICEPROC>(dlsym(handle, DRV_SERVICEPROC_NAME));
    ASSERT_NE(proc, nullptr);
    drive::Drive(proc, path, bytes.size(), checks);
    dlclose(handle);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Damaged, testing::ValuesIn(DamagedInputs()),
                         [](const auto &info) { return datapop::test::TestName(info.param); });

} // namespace
