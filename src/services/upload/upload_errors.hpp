#pragma once
// Classification of failed requests to the transcription service. The predicates read only the
// error's display text, lower-cased: an HTTP status travels in it as "status: " followed by the
// three-digit code, and transport failures name "timeout", "connection" or "network".
//
// - is_permanent_chunk_error: 400, 404, 410, 422 (the service will never take this chunk).
// - is_transient_error: 401, 403, 408, 409, 425, 429, 500, 502, 503, 504, or a transport word.
// - should_retry_error: false for permanent errors and for 501/505, true otherwise; logs a Warn
//   line for every outcome but a recognised transient one.
// - is_client_error: 400, 401, 403, 404, 409, 410, 422, 429.

#include "app/error.hpp"

namespace pexalo {

bool is_permanent_chunk_error(const AppError& error);
bool is_transient_error(const AppError& error);
bool should_retry_error(const AppError& error);
bool is_client_error(const AppError& error);

}  // namespace pexalo
