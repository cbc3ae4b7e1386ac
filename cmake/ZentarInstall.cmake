# Where `cmake --install` puts things: the unit's file system, below the install prefix (the
# staging directory that scripts/make-staging makes). Programs that the unit's users and scripts
# run go into usr/bin, the service tools into usr/sbin, shared libraries into usr/lib (on the
# loader's default path: no run path needed).
set(ZENTAR_INSTALL_BINDIR usr/bin)
set(ZENTAR_INSTALL_SBINDIR usr/sbin)
set(ZENTAR_INSTALL_LIBDIR usr/lib)
# The fixed paths the programs read their files from.
set(ZENTAR_INSTALL_NVSETUP_XMLDIR opt/kelvo/nvsetup/etc/xml)
set(ZENTAR_INSTALL_XMLDIR etc/xml)
set(ZENTAR_INSTALL_HTDOCSDIR var/www/htdocs)
set(ZENTAR_INSTALL_INITDIR etc/init.d)
