// A pool of equal-size items handed out from blocks that live as long as the
// pool, through a free list linked by the items' own `next` field. A limit on
// the number of items in use can be set; beyond it alloc() fails like an
// exhausted pool.
#pragma once
#include <new>

template <class T, int BlockItems>
class FixedPool {
public:
    FixedPool() = default;
    ~FixedPool() {
        while (blocks_) {
            Block* n = blocks_->next;
            delete blocks_;
            blocks_ = n;
        }
    }
    FixedPool(const FixedPool&) = delete;
    FixedPool& operator=(const FixedPool&) = delete;

    // A value-initialised item, or null when none can be had.
    T* alloc() {
        if (limit_ >= 0 && inUse_ >= limit_) return nullptr;
        if (!free_) {
            Block* b = new (std::nothrow) Block;
            if (!b) return nullptr;
            b->next = blocks_;
            blocks_ = b;
            for (int i = 0; i < BlockItems; ++i) {
                b->items[i].next = free_;
                free_ = &b->items[i];
            }
        }
        T* item = free_;
        free_ = item->next;
        *item = T();
        ++inUse_;
        return item;
    }
    void release(T* item) {
        if (!item) return;
        item->next = free_;
        free_ = item;
        --inUse_;
    }
    void setLimit(int maxItems) { limit_ = maxItems; }
    int inUse() const { return inUse_; }

private:
    struct Block {
        Block* next;
        T items[BlockItems];
    };
    Block* blocks_ = nullptr;
    T* free_ = nullptr;
    int inUse_ = 0;
    int limit_ = -1;
};
