// Shared ownership of the graphics resources fetched by name (CTexture,
// CMesh). A level load frees the level's table entries while sprites, sky
// objects, models and players may still draw them; each such holder keeps a
// reference instead of a bare pointer, so the object lives until the last
// holder lets go.
//
// A new object carries one reference, its creator's: an owner that made the
// object (a unique_ptr, a member, a stack object) simply deletes it as
// before, and the resource manager's tables adopt that reference (Adopt).
// Every CResourceRef adds one; the object is deleted when the count falls
// to 0. Counts are atomic, but the last release deletes GL objects, so it
// must happen on the main thread (where levels load and objects are drawn).
//
//   CResourceRef<CTexture> m_Texture;            // was CTexture*
//   m_Texture = g_ResourceManager->GetTexture("title");
//   if (m_Texture) m_Texture->Draw(x, y, colour);
#pragma once
#include <atomic>
#include <cstddef>
#include <utility>

template <typename T>
class CRefCounted {
public:
    void AddRef() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Gives one reference back; the last deletes the object.
    void ReleaseRef() const {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete static_cast<const T*>(this);
    }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

protected:
    CRefCounted() = default;
    ~CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;

private:
    mutable std::atomic<int> m_RefCount{1};
};

// One reference to a T (a CRefCounted<T>), or none. Converts to T* so that
// it reads like the bare pointer it replaces.
template <typename T>
class CResourceRef {
public:
    CResourceRef() = default;
    CResourceRef(std::nullptr_t) {}
    CResourceRef(T* object) : m_Object(object) {
        if (m_Object) m_Object->AddRef();
    }
    CResourceRef(const CResourceRef& other) : CResourceRef(other.m_Object) {}
    CResourceRef(CResourceRef&& other) noexcept : m_Object(std::exchange(other.m_Object, nullptr)) {}
    ~CResourceRef() { Reset(); }

    CResourceRef& operator=(T* object) {
        if (object) object->AddRef();  // first: the object may be the one held
        T* old = std::exchange(m_Object, object);
        if (old) old->ReleaseRef();
        return *this;
    }
    CResourceRef& operator=(const CResourceRef& other) { return *this = other.m_Object; }
    CResourceRef& operator=(CResourceRef&& other) noexcept {
        if (this != &other) {
            Reset();
            m_Object = std::exchange(other.m_Object, nullptr);
        }
        return *this;
    }

    // Takes over a reference the caller already has (a new object's own).
    static CResourceRef Adopt(T* object) {
        CResourceRef ref;
        ref.m_Object = object;
        return ref;
    }

    void Reset() {
        if (T* old = std::exchange(m_Object, nullptr)) old->ReleaseRef();
    }
    T* Get() const { return m_Object; }
    operator T*() const { return m_Object; }
    T* operator->() const { return m_Object; }
    T& operator*() const { return *m_Object; }

private:
    T* m_Object = nullptr;
};
