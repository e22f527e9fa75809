/*
 * Growable arrays of fixed-size items: a push reserves room first, and the capacity doubles from
 * 16 until it suffices, so 40 items get 64.
 */
#include "drvarray.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

int DrvGrow(void **Items, size_t *Capacity, size_t Need, size_t ItemSize) {
    if (Need <= *Capacity && *Items)
        return 1;
    size_t cap = *Capacity ? *Capacity : 16;
    while (cap < Need) {
        if (cap > SIZE_MAX / 2)
            return 0;
        cap *= 2;
    }
    if (ItemSize && cap > SIZE_MAX / ItemSize)
        return 0;
    /* When realloc fails the old block stays valid, and *Items and *Capacity still describe it. */
    void *items = realloc(*Items, cap * ItemSize);
    if (!items)
        return 0;
    *Items = items;
    *Capacity = cap;
    return 1;
}

int DrvArrayReserve(DrvArray *a, size_t Need) {
    return DrvGrow(&a->Items, &a->Capacity, Need, a->ItemSize);
}

void *DrvArrayPush(DrvArray *a, const void *Item) {
    if (a->Count == SIZE_MAX || !DrvArrayReserve(a, a->Count + 1))
        return NULL;
    /* Computed after the reserve, which may move the block; a later push can invalidate the
       pointer. */
    void *slot = (char *)a->Items + a->Count * a->ItemSize;
    memcpy(slot, Item, a->ItemSize);
    a->Count++;
    return slot;
}

void DrvArrayFree(DrvArray *a) {
    free(a->Items);
    a->Items = NULL;
    a->Count = 0;
    a->Capacity = 0;
}
