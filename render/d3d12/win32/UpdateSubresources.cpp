// Texture and buffer uploads through a staging buffer on Windows' own D3D12: the copyable layouts come
// from the device, the rows are copied into the mapped staging buffer at those layouts, and the GPU copies
// are recorded on the caller's list.
#include "render/d3d12/win32/D3D12Windows.h"

#include <cstring>
#include <vector>

UINT64 UpdateSubresources(ID3D12GraphicsCommandList* list, ID3D12Resource* destination, ID3D12Resource* staging,
                          UINT64 stagingOffset, UINT firstSubresource, UINT count,
                          const D3D12_SUBRESOURCE_DATA* source) {
  // A null pointer or a count of 0 records nothing and returns 0.
  if (list == nullptr || destination == nullptr || staging == nullptr || source == nullptr || count == 0) return 0;
  const D3D12_RESOURCE_DESC destinationDesc = destination->GetDesc();
  const D3D12_RESOURCE_DESC stagingDesc = staging->GetDesc();
  Microsoft::WRL::ComPtr<ID3D12Device> device;
  destination->GetDevice(IID_PPV_ARGS(&device));
  if (!device) return 0;

  std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> layouts(count);
  std::vector<UINT> rowCounts(count);
  std::vector<UINT64> rowBytes(count);
  UINT64 totalBytes = 0;
  // The layouts start at stagingOffset, aligned as D3D12 requires. RowPitch can be larger than
  // rowBytes: a 100-texel RGBA8 row takes 400 bytes but is pitched at 512.
  device->GetCopyableFootprints(&destinationDesc, firstSubresource, count, stagingOffset, layouts.data(),
                                rowCounts.data(), rowBytes.data(), &totalBytes);
  // The staging buffer must hold everything from the first layout's offset on; otherwise nothing
  // is mapped or recorded.
  if (stagingDesc.Dimension != D3D12_RESOURCE_DIMENSION_BUFFER || stagingDesc.Width < layouts[0].Offset + totalBytes)
    return 0;
  // A buffer has only subresource 0, so any other range is refused.
  if (destinationDesc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER && (firstSubresource != 0 || count != 1))
    return 0;

  BYTE* mapped = nullptr;
  if (FAILED(staging->Map(0, nullptr, reinterpret_cast<void**>(&mapped))) || mapped == nullptr) return 0;
  for (UINT i = 0; i < count; ++i) {
    const D3D12_SUBRESOURCE_FOOTPRINT& footprint = layouts[i].Footprint;
    const BYTE* from = static_cast<const BYTE*>(source[i].pData);
    BYTE* to = mapped + layouts[i].Offset;
    // The staging slice pitch is the aligned row pitch times the row count, which is independent
    // of the source's SlicePitch.
    const UINT64 slicePitch = UINT64(footprint.RowPitch) * rowCounts[i];
    // Only rowBytes are copied per row; the padding between rowBytes and RowPitch in the staging
    // buffer is left as it was.
    for (UINT z = 0; z < footprint.Depth; ++z)
      for (UINT y = 0; y < rowCounts[i]; ++y)
        std::memcpy(to + slicePitch * z + UINT64(footprint.RowPitch) * y,
                    from + source[i].SlicePitch * LONG_PTR(z) + source[i].RowPitch * LONG_PTR(y), size_t(rowBytes[i]));
  }
  staging->Unmap(0, nullptr);

  if (destinationDesc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    // For a buffer the footprint width is its size in bytes, so one region copy moves the whole
    // upload.
    list->CopyBufferRegion(destination, 0, staging, layouts[0].Offset, layouts[0].Footprint.Width);
  } else {
    for (UINT i = 0; i < count; ++i) {
      D3D12_TEXTURE_COPY_LOCATION to = {};
      to.pResource = destination;
      to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      to.SubresourceIndex = firstSubresource + i;
      D3D12_TEXTURE_COPY_LOCATION from = {};
      from.pResource = staging;
      from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      from.PlacedFootprint = layouts[i];
      // The copy is only recorded; the staging buffer must stay alive and unchanged until the list
      // has executed.
      list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
  }
  // The total covers the layouts only and excludes the alignment before the first offset.
  return totalBytes;
}
