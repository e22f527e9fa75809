/*
 * openaccess.h - what the Open Access II and III drivers share: both files hold a header, a
 * table of 24-byte field descriptors, a count block and a data area of fixed-length record
 * slots grouped in pages of 4096 bytes. The two formats differ in the header (its size and
 * signature), where the data area begins, and whether a value carries a presence word.
 */
#ifndef DATAPOP_OPENACCESS_H
#define DATAPOP_OPENACCESS_H

#include <stddef.h>
#include <stdint.h>

#include "drvahead.h"

/* Header layout (little-endian). */
#define OaRecordLengthOffset 2 /* 16 bits: size of one slot */
#define OaFieldCountOffset 4   /* 16 bits */
#define OaCountBlockOffset 10  /* 16 bits: block number of the count block, in 512-byte units */
#define OaDataStartOffset 12   /* 8 bits (low 7 used), in 512-byte units; Open Access III only */
#define OaBlockSize 512
#define OaPageSize 4096
/* Field descriptor layout. */
#define OaDescriptorSize 24
#define OaFieldSizeOffset 0
#define OaNameLengthOffset 12
#define OaNameOffset 13
#define OaNameMax 11
/* A value of Open Access III begins with this word when the field has no value. */
#define OaNoValue 0xFFFF
/* The field offset table holds 128 offsets: at most 127 fields. */
#define OaMaxFields 127

typedef struct OaFormat {
    char Magic[2];         /* the header's first two bytes */
    size_t HeaderSize;     /* descriptors follow the header directly */
    int DataStartInHeader; /* 1: header byte 12; 0: FixedDataStart */
    uint32_t FixedDataStart;
    int PresenceWord; /* 1: a 16-bit word (0xFFFF: no value) precedes the length byte */
} OaFormat;

typedef struct OaState {
    const OaFormat *Format;
    int Handle; /* -1: no file */
    unsigned char Header[36];
    uint32_t RecordCount;
    uint16_t FieldCount;
    uint16_t RecordLength;
    uint16_t SlotsPerPage;
    uint32_t DataStart;
    uint16_t FieldOffset[OaMaxFields + 1]; /* entry k: where field k begins in a slot */
    uint32_t SlotCounter;                  /* next slot the record scan examines */
    DrvWindow Window;                      /* slots are read through it */
} OaState;

#ifdef __cplusplus
extern "C" {
#endif

/* The library's one open file, of the format its last successful open was given. */
extern OaState Oa;

/* Opens and checks a file of Format; 1 on success, 0 on failure, the state then as it was. */
int OaOpen(const OaFormat *Format, const char *Path);
/* SVC_CLOSE. */
void OaClose(void);
/* SVC_GETNAME: the name of a field's descriptor. */
int OaGetName(uint16_t FieldNumber, char *Buffer, uint16_t Count);
/* The value of a field of slot Slot. */
int OaGetField(uint16_t FieldNumber, uint32_t Slot, char *Buffer, uint16_t Count);
/* The file offset where field FieldNumber of slot Slot begins. */
int64_t OaFieldOffset(uint32_t Slot, uint16_t FieldNumber);

#ifdef __cplusplus
}
#endif

#endif
