# Every third-party package the system builds against. Imported targets bring their
# headers in as system includes, so our -Werror never trips over their warnings.
find_package(Threads REQUIRED)
find_package(OpenCV 4.5 REQUIRED COMPONENTS core imgproc imgcodecs calib3d)
find_package(TBB 2021 REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(fmt 9 REQUIRED)
find_package(spdlog 1.10 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Microsoft.GSL 4 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(VPL REQUIRED)
find_package(OpenCL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# ONNX Runtime lives outside the system folders (scripts/install-deps.sh puts it there).
set(KX_ORT_DIR "${CMAKE_SOURCE_DIR}/third_party/onnxruntime" CACHE PATH
    "Folder with include/ and lib/libonnxruntime.so.1 (made by scripts/install-deps.sh)")
if(NOT EXISTS "${KX_ORT_DIR}/lib/libonnxruntime.so.1" OR
   NOT EXISTS "${KX_ORT_DIR}/include/onnxruntime_cxx_api.h")
  message(FATAL_ERROR "ONNX Runtime not found in KX_ORT_DIR='${KX_ORT_DIR}'; run scripts/install-deps.sh")
endif()
add_library(kx_onnxruntime_headers INTERFACE)
target_include_directories(kx_onnxruntime_headers SYSTEM INTERFACE ${KX_ORT_DIR}/include)
set(KX_ORT_LIBRARY "${KX_ORT_DIR}/lib/libonnxruntime.so.1")
