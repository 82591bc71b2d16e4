// The tunnel service's side of sing-box's cache file: the owner's kept cache
// goes into a start's fresh folder with the configuration (written and handed
// to the tunnel user like it, before the tunnel user may enter), and what the
// tunnel leaves at that name is copied out, checked, before its folder goes.
#include "service/tunnel_service.h"

#include <cstdio>

namespace duvuzero {

void TunnelService::restoreSingBoxCache(Launch &launch, uint owner)
{
    if (launch.cacheFile.isEmpty())
        return;
    // A cache named like another file of the start is not brought in.
    for (const auto &file : std::as_const(launch.files)) {
        if (file.first == launch.cacheFile)
            return;
    }
    QString note;
    const std::optional<QByteArray> kept = m_cache.restore(owner, &note);
    if (!note.isEmpty())
        launch.notes.append(note);
    if (kept)
        launch.files.append({launch.cacheFile, *kept});
}

void TunnelService::keepSingBoxCache()
{
    if (m_cacheName.isEmpty() || m_folderName.isEmpty() || m_owner < 0)
        return;
    const QString name = std::exchange(m_cacheName, QString());
    const UniqueFd folder = m_folders.open(m_folderName);
    QString line = folder.valid() ? m_cache.keep(folder.get(), name, static_cast<uint>(m_owner))
                                  : QStringLiteral("sing-box's cache file %1 was not kept: the tunnel's folder "
                                                   "cannot be opened")
                                        .arg(name);
    if (line.isEmpty())
        return;
    if (m_program)
        m_program->note(line);
    else
        std::fprintf(stderr, "duvuzero-service: %s\n", qPrintable(line));
}

} // namespace duvuzero
