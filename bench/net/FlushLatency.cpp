#include "bench/net/FlushLatency.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/net/BenchFrame.h"
#include "bench/net/EngineServer.h"
#include "bench/net/LoadClient.h"

namespace bench {

void FlushLatency() {
    std::printf("\nLone 6-byte frame, echoed: round trip (10 samples)\n");
    for (bool coalesce : {false, true}) {
        zqm::SEngineSettings s;
        s.port = 0;
        s.coalesceSends = coalesce;
        EngineServer server(true, s);
        const std::vector<char> frame = Frame(6);
        const int c = ConnectTo(server.Port());
        ::fcntl(c, F_SETFL, ::fcntl(c, F_GETFL) & ~O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        double total = 0;
        double worst = 0;
        for (int i = 0; i < 10; ++i) {
            const auto t0 = Clock::now();
            ::send(c, frame.data(), frame.size(), MSG_NOSIGNAL);
            char buf[6];
            ::recv(c, buf, sizeof buf, MSG_WAITALL);
            const double ms = Seconds(Clock::now() - t0) * 1000;
            total += ms;
            worst = std::max(worst, ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(37));
        }
        ::close(c);
        std::printf("  %s\n      mean %7.2f ms, worst %7.2f ms\n", server.Settings().c_str(),
                    total / 10, worst);
    }
}

}  // namespace bench
