// Owned references and scoped holders.
//
// Ref<T> holds one reference to a reference-counted object and drops it at the end of its scope.
// Interfaces name their keep/drop pair differently (AddRef/Release, AddRefStream/ReleaseStream,
// AddRefCanvas/ReleaseCanvas, ...): RefTraits<T> names the pair, by default AddRef() and
// Release(); an interface with other names adds a specialisation beside its declaration:
//
//     template <> struct RefTraits<IZuvStream> {
//         static void Keep(IZuvStream* p) { p->AddRefStream(); }
//         static void Drop(IZuvStream* p) { p->ReleaseStream(); }
//     };
//
// HandleHolder owns a DHandleStruct and MallocPtr<T> a malloc'd block.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/handle.h"

template <class T> struct RefTraits {
    static void Keep(T* p) { p->AddRef(); }
    static void Drop(T* p) { p->Release(); }
};

template <class T> class Ref {
public:
    Ref() = default;
    /// Takes over the reference the caller holds (as a create function hands one out).
    static Ref Adopt(T* p) {
        Ref r;
        r.m_ptr = p;
        return r;
    }
    /// Takes a reference of its own.
    static Ref Share(T* p) {
        if (p != nullptr)
            RefTraits<T>::Keep(p);
        return Adopt(p);
    }
    Ref(const Ref& other) : m_ptr(other.m_ptr) {
        if (m_ptr != nullptr)
            RefTraits<T>::Keep(m_ptr);
    }
    Ref(Ref&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~Ref() { reset(); }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    /// Drops the reference held, if any.
    void reset() {
        if (T* p = std::exchange(m_ptr, nullptr))
            RefTraits<T>::Drop(p);
    }
    /// Hands the reference to the caller, who must drop it.
    [[nodiscard]] T* release() { return std::exchange(m_ptr, nullptr); }
    /// Drops what is held and gives the slot for a create function to fill:
    /// `CreateThing(..., ref.out())`.
    T** out() {
        reset();
        return &m_ptr;
    }

private:
    T* m_ptr = nullptr;
};

/// Owns a movable memory handle; frees it at the end of the scope.
class HandleHolder {
public:
    HandleHolder() = default;
    explicit HandleHolder(DHandleStruct* h) : m_handle(h) {}
    HandleHolder(HandleHolder&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr)) {}
    HandleHolder& operator=(HandleHolder&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    ~HandleHolder() { ZuvImplHandleFree(m_handle); }

    DHandleStruct* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void reset(DHandleStruct* h = nullptr) {
        ZuvImplHandleFree(m_handle);
        m_handle = h;
    }
    [[nodiscard]] DHandleStruct* release() { return std::exchange(m_handle, nullptr); }

private:
    DHandleStruct* m_handle = nullptr;
};

/// Owns a block from malloc/calloc/realloc; frees it at the end of the scope.
template <class T> class MallocPtr {
public:
    MallocPtr() = default;
    explicit MallocPtr(T* p) : m_ptr(p) {}
    MallocPtr(MallocPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    MallocPtr& operator=(MallocPtr&& other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~MallocPtr() { std::free(m_ptr); }

    /// Allocates room for `count` T (uninitialised); false when the size overflows or malloc
    /// fails.
    bool Allocate(size_t count) {
        reset();
        if (count > SIZE_MAX / sizeof(T))
            return false;
        m_ptr = static_cast<T*>(std::malloc(count == 0 ? 1 : count * sizeof(T)));
        return m_ptr != nullptr;
    }
    T* get() const { return m_ptr; }
    T& operator[](size_t i) const { return m_ptr[i]; }
    explicit operator bool() const { return m_ptr != nullptr; }
    void reset(T* p = nullptr) {
        std::free(m_ptr);
        m_ptr = p;
    }
    [[nodiscard]] T* release() { return std::exchange(m_ptr, nullptr); }

private:
    T* m_ptr = nullptr;
};
