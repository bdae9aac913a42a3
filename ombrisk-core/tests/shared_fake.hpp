// The fake adb that the process-wide adb finds: set up once, before the first resolution, and
// kept for the whole test process (the resolved path is cached for the process).
#pragma once
#include "adb/fake_adb.hpp"
#include "ombrisk/core/adb.hpp"
#include "run_task.hpp"

namespace ombrisk::core::testing {

inline const fakes::FakeAdb& shared_fake() {
  static const fakes::FakeAdb* const fake = [] {
    static fakes::FakeAdb instance;
    instance.use_in_environment();
    run_task(adb_path());  // resolved now, so no test sees the resolution's "version" run
    return &instance;
  }();
  return *fake;
}

}  // namespace ombrisk::core::testing
