/*
 * Supplies the kit's reference counting, memory and start-up state, plus the conversion from
 * rotation columns to a quaternion. Memory requests end at the replaceable hkSystemMalloc and
 * hkSystemFree pair, either directly or through a pool that counts live blocks. The base system
 * holds references to its pool and thread memory between init and quit, and hkMemoryAllocate picks
 * its source from that state.
 */
#include "sdk/physics/hkBase.h"

#include <cmath>
#include <cstdlib>

namespace {

void* HostMalloc(int size, int alignment) {
  // A request for zero bytes still yields a real block, so null means failure alone.
  if (size <= 0) size = 1;
  // posix_memalign rejects alignments below the size of a pointer, so smaller ones are raised.
  const size_t align = alignment < int(sizeof(void*)) ? sizeof(void*) : size_t(alignment);
  void* p = nullptr;
  return posix_memalign(&p, align, size_t(size)) == 0 ? p : nullptr;
}

void HostFree(void* p) { std::free(p); }

struct BaseState {
  bool initialized = false;
  hkPoolMemory* pool = nullptr;
  hkThreadMemory* thread = nullptr;
  hkErrorReportFunction report = nullptr;
  void* user = nullptr;
};
BaseState gBase;

}  // namespace

// Replace these as a pair and not while pool blocks live: a pool frees through whichever
// hkSystemFree is set at that moment.
hkSystemMallocFunc hkSystemMalloc = HostMalloc;
hkSystemFreeFunc hkSystemFree = HostFree;

const hkQuaternion& hkQuaternion::getIdentity() {
  static const hkQuaternion identity;
  return identity;
}

void hkRotation::setIdentity() {
  for (int i = 0; i < 3; ++i) m_col[i].set(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
}

hkQuaternion hkQuaternion_FromRotation(const hkRotation& r) {
  // Element (row i, column j) is column j's component i. The largest of the
  // four squared components is found first so no division is by a small
  // number.
  auto m = [&r](int i, int j) { return r.m_col[j](i); };
  const f32 trace = m(0, 0) + m(1, 1) + m(2, 2);
  if (trace > 0.0f) {
    // Here s is four times w. The identity has trace 3, so s is 4, w is 1 and the other parts are
    // 0.
    const f32 s = std::sqrt(trace + 1.0f) * 2.0f;
    return {(m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s, 0.25f * s};
  }
  // A half turn about x has diagonal 1, -1, -1 and trace -1, so it lands here: s is 4, x is 1 and
  // w is 0.
  if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
    const f32 s = std::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2)) * 2.0f;
    return {0.25f * s, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s, (m(2, 1) - m(1, 2)) / s};
  }
  if (m(1, 1) > m(2, 2)) {
    const f32 s = std::sqrt(1.0f + m(1, 1) - m(0, 0) - m(2, 2)) * 2.0f;
    return {(m(0, 1) + m(1, 0)) / s, 0.25f * s, (m(1, 2) + m(2, 1)) / s, (m(0, 2) - m(2, 0)) / s};
  }
  const f32 s = std::sqrt(1.0f + m(2, 2) - m(0, 0) - m(1, 1)) * 2.0f;
  return {(m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, 0.25f * s, (m(1, 0) - m(0, 1)) / s};
}

void hkReferencedObject::removeReference() {
  // The object may be gone after this line, so it must have come from new and callers must not
  // touch it again.
  if (--m_referenceCount == 0) delete this;
}

hkPoolMemory::hkPoolMemory(int alignment) : m_alignment(alignment < 4 ? 4 : alignment) {}

void* hkPoolMemory::allocate(int size) {
  void* p = hkSystemMalloc(size, m_alignment);
  if (p) ++m_liveBlocks;
  return p;
}

void hkPoolMemory::deallocate(void* p) {
  if (!p) return;
  hkSystemFree(p);
  --m_liveBlocks;
}

// The reference keeps the pool alive as long as this object; with a null pool, chunk requests
// return null.
hkThreadMemory::hkThreadMemory(hkPoolMemory* pool) : m_pool(pool) {
  if (m_pool) m_pool->addReference();
}

hkThreadMemory::~hkThreadMemory() {
  if (m_pool) m_pool->removeReference();
}

void* hkThreadMemory::allocateChunk(int size) { return m_pool ? m_pool->allocate(size) : nullptr; }

void hkThreadMemory::deallocateChunk(void* p) {
  if (m_pool) m_pool->deallocate(p);
}

// The buffer stays the caller's, as the destructor does not free it.
void hkThreadMemory::setStackArea(void* buffer, int size) {
  m_stack = buffer;
  m_stackSize = buffer ? size : 0;
}

namespace {

// Sits before each block: where it came from. 16 bytes keep the block's
// alignment.
struct alignas(16) BlockHeader {
  hkPoolMemory* pool;     // holds a reference while the block lives; null: the system allocation
  hkSystemFreeFunc free;  // the system free of the allocation's time
};
static_assert(sizeof(BlockHeader) == 16);

}  // namespace

void* hkMemoryAllocate(int size) {
  if (size < 0) return nullptr;
  hkPoolMemory* pool = gBase.initialized ? gBase.pool : nullptr;
  // The header travels in front of the block: a request for 100 bytes takes 116, and the caller
  // gets the address 16 bytes in.
  const int total = size + int(sizeof(BlockHeader));
  void* raw = pool ? pool->allocate(total) : hkSystemMalloc(total, 16);
  if (!raw) return nullptr;
  if (pool) pool->addReference();
  auto* header = static_cast<BlockHeader*>(raw);
  *header = {pool, hkSystemFree};
  return header + 1;
}

void hkMemoryDeallocate(void* p) {
  if (!p) return;
  BlockHeader* header = static_cast<BlockHeader*>(p) - 1;
  // Copied out first because freeing the block also frees its header. The pool's reference is
  // dropped last, since that may delete the pool.
  const BlockHeader h = *header;
  if (h.pool) {
    h.pool->deallocate(header);
    h.pool->removeReference();
  } else {
    h.free(header);
  }
}

namespace hkBaseSystem {

hkResult init(hkPoolMemory* pool, hkThreadMemory* thread, hkErrorReportFunction report, void* user) {
  // Refused before any reference is taken, so a failed init leaves nothing to undo.
  if (gBase.initialized) return HK_FAILURE;
  gBase = {true, pool, thread, report, user};
  if (pool) pool->addReference();
  if (thread) thread->addReference();
  return HK_SUCCESS;
}

hkResult quit() {
  if (!gBase.initialized) return HK_FAILURE;
  if (gBase.thread) gBase.thread->removeReference();
  // Blocks still live keep their own references, so the pool can outlast this call.
  if (gBase.pool) gBase.pool->removeReference();
  gBase = {};
  return HK_SUCCESS;
}

bool isInitialized() { return gBase.initialized; }

void report(const char* message) {
  if (gBase.report) gBase.report(message, gBase.user);
}

}  // namespace hkBaseSystem
