/* drvarray.h - the growable array drivers keep offsets, cells and tables in.
 *
 * Items of one size in one block that doubles when it is full, so that appending costs
 * amortised constant time. Without memory a call fails and the array stays as it was.
 */
#ifndef DATAPOP_DRVARRAY_H
#define DATAPOP_DRVARRAY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DrvArray {
    void *Items;     /* Capacity items of ItemSize bytes; NULL until the first item */
    size_t Count;    /* items in use */
    size_t Capacity; /* items allocated */
    size_t ItemSize;
} DrvArray;

#define DRV_ARRAY_INIT(Type)                                                                       \
    { NULL, 0, 0, sizeof(Type) }

/* Makes *Items hold at least Need items of ItemSize bytes, doubling *Capacity; 0 without
 * memory (or when the size would overflow), *Items and *Capacity then as they were. */
int DrvGrow(void **Items, size_t *Capacity, size_t Need, size_t ItemSize);

/* Room for at least Need items; Count stays. 1, or 0 without memory. */
int DrvArrayReserve(DrvArray *Array, size_t Need);
/* Appends a copy of Item (ItemSize bytes); a pointer to the new item, NULL without memory. */
void *DrvArrayPush(DrvArray *Array, const void *Item);
/* Frees the items; the array is empty and keeps its item size. */
void DrvArrayFree(DrvArray *Array);

#ifdef __cplusplus
}
#endif

#endif
