#pragma once
// The latency figure: the round trip of a lone small frame echoed by the
// engine with send coalescing off and on, i.e. what the 200 ms send flush
// adds. Runs on the benchmark's thread; prints its lines.

namespace bench {

void FlushLatency();

}  // namespace bench
