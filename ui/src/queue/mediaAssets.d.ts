// Sound files imported by the page are served from the embedded assets; the import is their address.
declare module "*.mp3" {
  const address: string;
  export default address;
}
