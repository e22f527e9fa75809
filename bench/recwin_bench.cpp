// recwin_bench DRIVER FILE FIELD TEXT: the program's own search, as a user runs it: popdb
// started offscreen on the simulated input backend with FILE as its database, the record
// window's field set to FIELD (a name), TEXT typed into the search field and Search pressed,
// then the hit list shown in the list view. Prints the hit count, the resident memory the
// search and its list added (bytes) and the time from Search to the list shown (ms).
// bench/recwin.sh times it beside `datapop search`.
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "datapop/inputsim.h"
#include "ids.h"
#include "search.h"
#include "shell.h"

namespace fs = std::filesystem;

namespace {

long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

int ShowMessage(HWND, LPCSTR text, LPCSTR, UINT) {
    std::fprintf(stderr, "recwin_bench: %s\n", text ? text : "");
    return IDOK;
}

void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: recwin_bench DRIVER FILE FIELD TEXT\n");
        return 2;
    }
    fs::path driver = fs::absolute(argv[1]), file = fs::absolute(argv[2]);
    fs::path root = fs::temp_directory_path() / ("recwin-bench-" + std::to_string(getpid()));
    fs::path start = root / "start";
    fs::create_directories(start);
    fs::permissions(root, fs::perms::owner_all);
    for (const auto &entry : fs::directory_iterator(driver.parent_path())) {
        std::string ext = entry.path().extension().string();
        if (ext == ".DBD" || ext == ".DLL")
            fs::create_symlink(entry.path(), start / entry.path().filename());
    }
    std::ofstream(root / "win.ini") << "[DATAPOP]\nLANGUAGE=US.DLL\nDATABASE=" << file.string()
                                    << "\nDRIVER=" << (start / driver.filename()).string() << "\n";
    setenv("DATAPOP_WININI", (root / "win.ini").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::current_path(start);

    int status = 1;
    SetMessageBoxHook(ShowMessage);
    if (InputInit(INPUT_SIMULATED) && StartShell(nullptr, start.c_str())) {
        HWND rec = Shell.RecordWindow;
        HWND bar = GetDlgItem(rec, IDC_FIELDSCROLL);
        int field = -1;
        for (size_t f = 0; f < RecWin.FieldNames.size() && field < 0; ++f)
            if (RecWin.FieldNames[f] == argv[3])
                field = int(f);
        if (field >= 0) {
            SendMessage(rec, WM_HSCROLL, SB_THUMBPOSITION, MAKELONG(field, HwndToWord(bar)));
            SetDlgItemText(rec, IDC_SEARCHTEXT, argv[4]);
            Pump();
            long before = ResidentBytes();
            auto t0 = std::chrono::steady_clock::now();
            HWND search = GetDlgItem(rec, IDC_SEARCH);
            SendMessage(rec, WM_COMMAND, IDC_SEARCH, MAKELONG(HwndToWord(search), BN_CLICKED));
            Pump();
            UpdateWindow(GetDlgItem(rec, IDC_RECORDS)); // the list view as it is shown
            long added = ResidentBytes() - before;
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            std::printf("%u %ld %.1f\n", SearchHits().Count, added, ms);
            status = 0;
        } else {
            std::fprintf(stderr, "recwin_bench: no field %s\n", argv[3]);
        }
        StopShell();
        if (IsWindow(Shell.RecordWindow))
            DestroyWindow(Shell.RecordWindow);
    }
    InputShutdown();
    std::error_code ec;
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root, ec);
    return status;
}
