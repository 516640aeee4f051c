/*
 * Remembers for each thread the account its work counts towards; a scope swaps the pointer and
 * puts the outer one back, so scopes can nest.
 */
#include "win32/work_account.h"

#include <pthread.h>

namespace {

thread_local work_account_c* t_account = nullptr;

}  // namespace

work_account_c* work_account_c::Current() { return t_account; }

work_account_c::scope_c::scope_c(work_account_c* _account) : outer_(t_account) { t_account = _account; }

work_account_c::scope_c::~scope_c() { t_account = outer_; }

work_account_c::helper_c::helper_c(work_account_c* _account) : account_(_account), scope_(_account) {
  if (account_ && pthread_getcpuclockid(pthread_self(), &clock_) == 0) {
    joined_ = true;
    account_->HelperJoined(clock_);
  }
}

work_account_c::helper_c::~helper_c() {
  // Only a helper that was announced, with a clock obtained, is reported as leaving.
  if (joined_) account_->HelperLeft(clock_);
}
