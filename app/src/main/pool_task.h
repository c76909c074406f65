#pragma once
// Awaiting work on the blocking pool from a coroutine of the I/O threads: the coroutine resumes
// on its own executor with the work's result, and the I/O thread serves others meanwhile.

#include <type_traits>
#include <utility>

#include <boost/asio.hpp>

#include "pool/blocking_pool.h"

namespace talvoro::mcp {

// Not itself a coroutine, so the work may be handed over as a temporary. The work must not throw.
template <typename F>
auto on_blocking_pool(BlockingPool& pool, F work) {
  using R = std::invoke_result_t<F&>;
  auto initiate = [&pool](auto handler, F job) {
    auto executor = boost::asio::get_associated_executor(handler);
    pool.submit([handler = std::move(handler), job = std::move(job), executor]() mutable {
      R result = job();
      boost::asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
    });
  };
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(R)>(
      std::move(initiate), boost::asio::use_awaitable, std::move(work));
}

}  // namespace talvoro::mcp
