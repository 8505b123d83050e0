# Precompiled headers. Parsing Qt's, QCoro's, nlohmann's and the standard headers took from a third
# to two thirds of each unit's compile time; each group below parses them once per build instead.
# GCC takes a precompiled header only where the defines it mentions (the Qt modules' QT_*_LIB,
# QT_NO_CAST_*...) and -fPIC/-fPIE match those it was made with, so one is shared by each group of
# targets alike in those (REUSE_FROM its owner, a target that only makes it). A mismatch is an
# error (-Werror=invalid-pch), never a build that is silently slower.
option(VANTOR_PCH "Precompile the common headers (GCC)" ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(VANTOR_PCH OFF)
endif()

set(VANTOR_PCH_CORE_HEADERS
    <algorithm> <chrono> <cstdint> <cstdio> <deque> <functional> <map> <memory> <optional>
    <string> <utility> <vector>
    <QByteArray> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QHash> <QList> <QObject> <QPointer>
    <QRegularExpression> <QSet> <QStandardPaths> <QString> <QStringList> <QTimer> <QUrl> <QUuid>
    <QNetworkAccessManager> <QNetworkCookie> <QNetworkReply> <QNetworkRequest> <QTcpServer>
    <QTcpSocket> <QWebSocket>
    <nlohmann/json.hpp>
    <qcoro/qcorotask.h> <qcoro/qcorosignal.h> <qcoro/qcoronetworkreply.h> <qcoro/qcorotimer.h>)
set(VANTOR_PCH_WIDGETS_HEADERS ${VANTOR_PCH_CORE_HEADERS}
    <QAbstractButton> <QApplication> <QBoxLayout> <QColor> <QImage> <QKeyEvent> <QLabel>
    <QLineEdit> <QPainter> <QPainterPath> <QScrollArea> <QScrollBar> <QWidget>)

# Owners of the shared headers: the product's libraries without Widgets (-fPIC), and the tests with
# and without Widgets (executables, -fPIE). Each links what its headers need, and the test owners
# leave out Qt Test: it defines each test's own folders, which would then have to match.
if(VANTOR_PCH)
    file(WRITE "${CMAKE_BINARY_DIR}/pch_owner_main.cpp" "int main() { return 0; }\n")
    add_library(pch_core OBJECT EXCLUDE_FROM_ALL "${CMAKE_BINARY_DIR}/pch_owner_main.cpp")
    target_link_libraries(pch_core PRIVATE Qt6::Core Qt6::Network Qt6::WebSockets QCoro6::Core
        QCoro6::Network QCoro6::WebSockets nlohmann_json::nlohmann_json vantor_options)
    target_precompile_headers(pch_core PRIVATE ${VANTOR_PCH_CORE_HEADERS})

    add_executable(pch_test_core EXCLUDE_FROM_ALL "${CMAKE_BINARY_DIR}/pch_owner_main.cpp")
    target_link_libraries(pch_test_core PRIVATE Qt6::Core Qt6::Network Qt6::WebSockets
        QCoro6::Core QCoro6::Network QCoro6::WebSockets nlohmann_json::nlohmann_json
        vantor_test_code)
    target_precompile_headers(pch_test_core PRIVATE ${VANTOR_PCH_CORE_HEADERS})

    add_executable(pch_test_widgets EXCLUDE_FROM_ALL "${CMAKE_BINARY_DIR}/pch_owner_main.cpp")
    target_link_libraries(pch_test_widgets PRIVATE Qt6::Widgets Qt6::Svg Qt6::Network
        Qt6::WebSockets QCoro6::Core QCoro6::Network QCoro6::WebSockets
        nlohmann_json::nlohmann_json vantor_test_code)
    target_precompile_headers(pch_test_widgets PRIVATE ${VANTOR_PCH_WIDGETS_HEADERS})

    foreach(owner pch_core pch_test_core pch_test_widgets)
        set_target_properties(${owner} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
    endforeach()
    target_compile_options(vantor_test_options INTERFACE -Werror=invalid-pch)
endif()

# vantor_precompile(<target> <group>): <target> uses the precompiled headers of <group>: core
# (product libraries on Qt Core, Network and WebSockets), test_core, test_widgets (test programs
# on those modules, and with Widgets and Svg too), or app (the application library's own).
function(vantor_precompile target group)
    if(NOT VANTOR_PCH)
        return()
    endif()
    if(group STREQUAL "app")
        target_precompile_headers(${target} PRIVATE ${VANTOR_PCH_WIDGETS_HEADERS})
    elseif(group MATCHES "^(core|test_core|test_widgets)$")
        target_precompile_headers(${target} REUSE_FROM pch_${group})
    else()
        message(FATAL_ERROR "vantor_precompile: no group ${group}")
    endif()
endfunction()
