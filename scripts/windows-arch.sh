# Sourced by the Windows scripts: checks $arch (x86_64 or i686) and sets
# default_build, the build folder of that architecture in the source tree
# ($root).
case "$arch" in
  x86_64) default_build=$root/build-win64 ;;
  i686) default_build=$root/build-win32 ;;
  *) echo "usage: $0 x86_64|i686 [BUILD]" >&2; exit 2 ;;
esac
