/*
 * Gives backend steps a clamped ratio, the shared cloud client and a prepared error, so that a
 * missing client can be reported like a failed request.
 */
#include "backend/SVBehaviour.h"

#include "platform/Log.h"

float SVBehaviour::Rate(float numerator, float denominator) {
  if (denominator == 0) return 0;
  float r = numerator / denominator;
  if (r < 0) return 0;
  if (r > 1) return 1;
  return r;
}

cloud::Client* SVBehaviour::Cloud() {
  cloud::Client* c = cloud::Client::Instance();
  if (!c) Log::Error("no backend client is set up");
  return c;
}

cloud::Error SVBehaviour::NoClientError() {
  return {cloud::kErrorUnreachable, "the backend client is not set up"};
}
