// Processor time of work that a thread hands to helper threads and waits for. An account (the budget of a script's
// entry, say) is a thread's while a scope of it lives there; a helper that does a share of that thread's work joins
// the account for the share's length, and the account is told about the helper, so that it can count the helper's
// processor time as its owner's. Threads that never join (a mixer, a stream's worker) are never counted.
#pragma once

#include <ctime>

class work_account_c {
 public:
  // The account of the work the calling thread does now, or null.
  static work_account_c* Current();

  // Makes _account (null: none) the calling thread's while it lives.
  class scope_c {
   public:
    explicit scope_c(work_account_c* _account);
    ~scope_c();
    scope_c(const scope_c&) = delete;
    scope_c& operator=(const scope_c&) = delete;

   private:
    work_account_c* outer_;
  };

  // On a helper thread, for the length of its share: joins _account (null: nothing), which also becomes the
  // helper's own, so that work it hands on is counted too. The owner waits for its helpers before the account goes.
  class helper_c {
   public:
    explicit helper_c(work_account_c* _account);
    ~helper_c();
    helper_c(const helper_c&) = delete;
    helper_c& operator=(const helper_c&) = delete;

   private:
    work_account_c* account_;
    clockid_t clock_{};
    bool joined_ = false;
    scope_c scope_;
  };

 protected:
  ~work_account_c() = default;
  // Called on the helper's thread with its processor-time clock, as it joins and as it leaves.
  virtual void HelperJoined(clockid_t _clock) = 0;
  virtual void HelperLeft(clockid_t _clock) = 0;
};
