#pragma once
// A database that times what the store does with the one it wraps, for the metrics: how long each read
// holds its connection and each write transaction takes (its commit included), how long either waited for
// a connection, and which failed.
#include <memory>

#include "Db.h"

namespace backend {

class Metrics;

std::unique_ptr<Database> Metered(std::unique_ptr<Database> inner, Metrics& metrics);

}  // namespace backend
