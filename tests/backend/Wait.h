#pragma once
// Runs one asynchronous client operation to its end (polling on this thread) and returns its result.
#include <gtest/gtest.h>

#include <functional>

#include "platform/cloud/Client.h"

namespace backend_test {

inline cloud::Result Call(cloud::Client& client, const std::function<void(cloud::Callback)>& start) {
  bool called = false;
  cloud::Result result = cloud::Error{"unset", "the callback never ran"};
  start([&](const cloud::Result& r) {
    called = true;
    result = r;
  });
  EXPECT_TRUE(client.Drain(std::chrono::seconds(20))) << "operation still pending";
  EXPECT_TRUE(called);
  return result;
}

inline std::string CodeOf(const cloud::Result& r) { return r ? r->code : "ok"; }

}  // namespace backend_test
