// A base that forbids copying and assignment of what derives from it.
#pragma once

class noncopyable_c {
 public:
  noncopyable_c(const noncopyable_c&) = delete;
  noncopyable_c& operator=(const noncopyable_c&) = delete;

 protected:
  noncopyable_c() = default;
  ~noncopyable_c() = default;
};
