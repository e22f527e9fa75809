// dbaccess.h - the host's side of the drivers: the database handle and its four operations,
// the locator table and its index file.
//
// Everything in the host reaches a database through these functions and never calls a driver
// directly. Single-threaded, like the drivers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "svcproto.h"

using DBHANDLE = uint16_t; // 0 = none

// Longest data file path kept in a DBINFO (longer paths are refused by OpenDatabase).
constexpr size_t DB_PATH_MAX = 1024;

struct DBINFO {
    void *DriverInstance;     // the loaded driver library
    SERVICEPROC ServiceEntry; // its export with ordinal 2
    int32_t RecordCount;      // -1 while the driver cannot tell without a scan
    uint16_t FieldCount;
    uint8_t *LocatorTable;   // null when the database has none
    size_t LocatorTableSize; // bytes allocated for the table
    void *IndexMapping;      // the index file mapped read-only when the table lies in it
    size_t IndexMappingSize;
    uint16_t LocatorSize; // 2 or 4
    char DataFilePath[DB_PATH_MAX];
};

// Binds the driver at driverPath and, with a data file path, opens that database.
// Answers the handle, or 0 on failure (the user has been told through the host seam).
DBHANDLE OpenDatabase(const char *driverPath, const char *dataPath);
// Always 1; a handle of 0 does nothing.
int CloseDatabase(DBHANDLE db);
// SVC_GETFIELD of a record number (0-based) through the locator table when there is one;
// the buffer (count + 1 bytes) is converted from OEM to ANSI in place.
int ReadField(DBHANDLE db, uint16_t field, int32_t record, char *buffer, uint16_t count);
// Any other service; -1 without calling anything when db is 0.
intptr_t CallDriver(DBHANDLE db, uint16_t message, uint16_t field = 0, int32_t index = 0,
                    char *buffer = nullptr, uint16_t count = 0);
// The record behind a handle, or null.
DBINFO *GetDbInfo(DBHANDLE db);

// The database opened last (set after a successful SVC_OPEN, not cleared by CloseDatabase).
const char *CurrentDriverPath();
const char *CurrentDatabasePath();

// Index file: the data file path cut after the first "." of the file name, then "NBX"
// (a name without a dot gets ".NBX" appended). False if it does not fit destSize.
bool IndexFileName(char *dest, size_t destSize, const char *dataPath);
// 1: table and record count loaded from an up-to-date index file; 0: no usable index file;
// -1: no memory for the table.
int LoadIndex(DBINFO *info);
// Writes the index file; a failure is reported to the user and otherwise ignored.
void SaveIndex(DBINFO *info);
// Releases the locator table, whether allocated or mapped from the index file.
void FreeLocatorTable(DBINFO *info);
