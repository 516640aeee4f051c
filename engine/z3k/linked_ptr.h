#pragma once

// An owning pointer shared by reference linking: every link to one object sits in a ring, and the last link to
// leave the ring deletes the object. There is no count; the ring is the count.
//
// The deleter is taken where a link is made from a raw pointer (the type is complete there) and travels with the
// ring, so links may be copied and destroyed where the held type is only declared.
template <typename T>
class linked_ptr_c {
 public:
  linked_ptr_c() = default;
  explicit linked_ptr_c(T* _object) { Hold(_object, &linked_ptr_c::Delete); }
  // A link whose object is disposed of by the given function instead of delete.
  linked_ptr_c(T* _object, void (*_deleter)(T*)) { Hold(_object, _deleter); }
  linked_ptr_c(const linked_ptr_c& _other) { Join(_other); }
  ~linked_ptr_c() { Leave(); }

  linked_ptr_c& operator=(const linked_ptr_c& _other) {
    if (this != &_other && object != _other.object) {
      Leave();
      Join(_other);
    }
    return *this;
  }

  // Release, then hold the new object alone.
  void Reset(T* _object = nullptr) {
    Leave();
    Hold(_object, &linked_ptr_c::Delete);
  }

  T* Get() const { return object; }
  T* operator->() const { return object; }
  T& operator*() const { return *object; }
  explicit operator bool() const { return object != nullptr; }
  // True when no other link holds the object.
  bool IsAlone() const { return next == this; }

 private:
  using deleter_t = void (*)(T*);
  static void Delete(T* _object) { delete _object; }

  void Hold(T* _object, deleter_t _deleter) {
    object = _object;
    deleter = _object ? _deleter : nullptr;
    previous = next = this;
  }

  // Inserts this link right after the source in its ring.
  void Join(const linked_ptr_c& _source) {
    object = _source.object;
    deleter = _source.deleter;
    linked_ptr_c* source = const_cast<linked_ptr_c*>(&_source);
    previous = source;
    next = source->next;
    source->next->previous = this;
    source->next = this;
  }

  void Leave() {
    if (next == this) {
      if (object && deleter) deleter(object);
    } else {
      previous->next = next;
      next->previous = previous;
    }
    object = nullptr;
    deleter = nullptr;
    previous = next = this;
  }

  T* object = nullptr;
  linked_ptr_c* previous = this;
  linked_ptr_c* next = this;
  deleter_t deleter = nullptr;
};
