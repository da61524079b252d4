#include "operations/host_list.h"

#include <cerrno>
#include <cstring>

namespace fathomer {

HostListRead readHostList(std::FILE* in, size_t most) {
    std::string bytes;
    char chunk[1 << 16];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, in);
        if (bytes.size() + n > most) {
            constexpr size_t kMiB = size_t{1} << 20;
            return {std::nullopt,
                    most % kMiB == 0
                        ? QStringLiteral("the list is larger than %1 MiB").arg(most / kMiB)
                        : QStringLiteral("the list is larger than %1 bytes").arg(most)};
        }
        bytes.append(chunk, n);
        if (n < sizeof chunk) {
            if (std::ferror(in))
                return {std::nullopt, QString::fromLocal8Bit(std::strerror(errno))};
            return {std::move(bytes), {}};
        }
    }
}

} // namespace fathomer
