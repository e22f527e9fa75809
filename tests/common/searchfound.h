// searchfound.h - one search through SearchRecords with the drivers' prefilter (SVC_SCANRANGE)
// on or off, and what it found: for tests that compare the two.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "search.h"

namespace datapop::test {

struct Found {
    std::vector<uint32_t> hits;
    std::vector<std::string> values;
    int result = 99;
};

inline Found SearchFound(DBHANDLE db, const std::string &text, uint16_t field, bool prefilter) {
    SetSearchPrefilter(prefilter);
    Found f;
    SearchReport r{};
    r.hit = [](void *c, uint32_t record, const char *value, uint32_t) {
        static_cast<Found *>(c)->hits.push_back(record);
        static_cast<Found *>(c)->values.push_back(value);
    };
    r.ctx = &f;
    char buf[SEARCH_TEXT_MAX + 1];
    std::snprintf(buf, sizeof buf, "%s", text.c_str());
    f.result = SearchRecords(db, buf, field, &r);
    SetSearchPrefilter(true);
    return f;
}

} // namespace datapop::test
