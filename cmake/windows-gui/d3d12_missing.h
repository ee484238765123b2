// What mingw-w64's d3d12.h lacks for Dear ImGui's DX12 backend; force-included
// into that one file.
#pragma once

#include <d3d12.h>

#ifndef KANTAR_PFN_D3D12_SERIALIZE_ROOT_SIGNATURE
#define KANTAR_PFN_D3D12_SERIALIZE_ROOT_SIGNATURE
typedef HRESULT(WINAPI* PFN_D3D12_SERIALIZE_ROOT_SIGNATURE)(const D3D12_ROOT_SIGNATURE_DESC* root_signature_desc,
                                                            D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                                            ID3DBlob** error_blob);
#endif
