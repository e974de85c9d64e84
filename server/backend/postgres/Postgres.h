#pragma once
// The PostgreSQL driver of the backend's SQL layer: a fixed pool of libpq connections.
#include <memory>
#include <string>

#include "backend/Db.h"

namespace backend {

std::unique_ptr<Database> OpenPostgres(const std::string& uri, int connections);
// Lets OpenDatabase serve postgresql:// targets with this driver.
inline void InstallPostgresDriver() { SetPostgresDriver(OpenPostgres); }

}  // namespace backend
