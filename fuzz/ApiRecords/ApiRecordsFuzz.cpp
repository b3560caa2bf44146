// Replies of the account web service: every record type read strictly from
// the same bytes.
#include "FuzzSupport.h"

#include "Services/Team/APIRecords.h"

using namespace mirvane;

namespace {

template <typename... Records>
void decodeEach(QByteArrayView json)
{
    ((void)apirecords::decode<Records>(json), ...);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json = fuzz::bytes(data, size);
    decodeEach<TeamDTO, TeamMeDTO, TeamMemberDTO, RoleDTO, PolicyDTO, SecretPolicyDTO, StorageDTO, TeamKeysDTO,
               PendingDeviceDTO, RemoteClipDTO, ClipsDTO, ClipCreatedDTO, BoardsDTO, BoardDTO, BoardSnippetDTO, OKDTO,
               UpdateDTO>(json);
    return 0;
}
