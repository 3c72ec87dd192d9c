// Runs one real install of a downloaded release into an app folder, as the updater's worker does, and is then
// killed with SIGKILL before the worker's clean-up: a process lost right after the folder swap.
//   velmora_install_probe <app folder> <stage> <archive> <sha256> <signature base64> <public key hex> <current>
#include "platform/Ed25519.hpp"
#include "services/UpdateServiceInstall.hpp"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 8) {
        std::fprintf(stderr, "velmora_install_probe: seven arguments\n");
        return 2;
    }
    const velmora::InstallJob job{args[1],
                                  args[2],
                                  args[3],
                                  args[4],
                                  QByteArray::fromBase64(args[5].toLatin1()),
                                  velmora::ed25519::publicKeyFromHex(args[6]),
                                  args[7],
                                  nullptr};
    const velmora::InstallOutcome outcome = velmora::installArchive(job);
    if (!outcome.swapped) {
        std::fprintf(stderr, "velmora_install_probe: %s\n", qPrintable(outcome.reason));
        return 1;
    }
    std::raise(SIGKILL);
    return 0;
}
