// mapguard.h - read-only file mappings that survive the file being cut short.
//
// A page of a mapped file past its end (someone truncated it while it was mapped) raises
// SIGBUS on the next touch, which would bring the whole program down. A guarded mapping
// registers its range with a SIGBUS handler installed once for the process: a fault inside it
// puts zero-filled memory over the whole range, marks the mapping cut and lets the access go
// on (reading zeros). The owner asks Cut() where a cut would matter: after checking what it
// read, and whenever it reports whether its file changed. Faults anywhere else go to the
// handler that was there before, or kill the process as they always did.
#ifndef DATAPOP_MAPGUARD_H
#define DATAPOP_MAPGUARD_H

#include <cstddef>
#include <cstdint>

class GuardedMap {
  public:
    GuardedMap() = default;
    GuardedMap(const GuardedMap &) = delete;
    GuardedMap &operator=(const GuardedMap &) = delete;
    ~GuardedMap() { Unmap(); }

    // Maps bytes [0, length) of fd read-only, its pages mapped at once. False (nothing mapped)
    // when the system refuses or every guard slot is taken.
    bool Map(int fd, size_t length);
    void Unmap();
    const uint8_t *Bytes() const { return bytes_; }
    // Whether a page of the mapping was found cut away since Map: it reads zeros now.
    bool Cut() const;

  private:
    const uint8_t *bytes_ = nullptr;
    size_t length_ = 0;
    int slot_ = -1;
};

#endif
